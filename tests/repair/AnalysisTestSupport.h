// Shared helpers of the repair tests: meshes and engines built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/MeshEngine.h"
#include "model/Mesh.h"
#include "tests/model/MeshTestSupport.h"
#include "tests/model/PreparedMeshSupport.h"

namespace repairtest {

using EnginePtr = std::unique_ptr<MeshEngine>;
using meshtest::MeshHolder;
using meshtest::MeshRecipe;

inline EnginePtr makeEngine(bool doublePrecision = false)
{
    return EnginePtr(createMeshEngine(doublePrecision ? Precision::Double : Precision::Single));
}

inline MeshRecipe withoutFace(MeshRecipe s, std::size_t f)
{
    s.faces.erase(s.faces.begin() + std::ptrdiff_t(f));
    return s;
}

}  // namespace repairtest
