// The walk most engine passes make over the model: every mesh in engine
// order, each one a step of a progress group ("... of mesh %u of %u", the
// index counted from 1 as the mesh starts).
#pragma once

#include <cstdint>

#include "engine/MeshEngineImpl.h"
#include "runtime/ProgressRecord.h"

template <typename Real, typename Fn>
void forEachMeshInGroup(MeshEngineImpl<Real>& engine, const char* groupFormat, Fn&& fn)
{
    const ProgressReporter progress(engine.progress);
    progress.setGroupFormat(groupFormat);
    progress.setGroupCount(engine.meshes.count);
    progress.setGroupIndex(0);
    for (std::uint32_t i = 0; i < engine.meshes.count; ++i) {
        progress.setGroupIndex(i + 1);
        fn(i);
    }
}
