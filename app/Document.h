// The main window's record: what the core subsystems need of it.
//
// One Document lives for the program's lifetime. It holds the engine lock,
// the precision of the engine and its meshes, the engine, the scene, the
// background worker and the progress record. The GUI application grows this
// record with its own members; the core uses only these.
//
// Locking: every worker task and every GUI command that touches the engine,
// the scene or the format registries holds `engineLock` for the whole call.
// The ProgressRecord's lock is only ever taken while engineLock is held (or
// alone), never the other way round; the engine, scene and mesh code take no
// other lock of their own.
//
// Member order is destruction order in reverse: the worker stops first (a
// running task finishes), then the engine lets go of the meshes, then the
// scene frees them, and the progress record and the lock go last.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/MeshEngine.h"
#include "model/Scene.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "runtime/ProgressRecord.h"

// The Document's critical section (recursive, like the platform's).
using EngineLock = plat::CriticalSection;

struct Document {
    EngineLock engineLock;
    // Constructed with its lock initialised and its fields reset.
    ProgressRecord progress;
    Scene scene;

    // The precision of the engine and of the meshes read (the user's
    // precision setting).
    Precision precision = Precision::Single;

    std::unique_ptr<MeshEngine> engine;
    JobWorker worker;

    Document() { recreateEngine(false); }

    // Builds the engine for the given precision. An engine that existed is
    // cleared together with the scene and destroyed first: the loaded model is
    // dropped. Returns false when no engine could be made.
    bool recreateEngine(bool useDoublePrecision)
    {
        plat::Guard guard(engineLock);
        if (engine) {
            engine->clear();
            scene.clear();
            engine.reset();
        }
        precision = useDoublePrecision ? Precision::Double : Precision::Single;
        engine.reset(createMeshEngine(precision));
        if (!engine)
            return false;
        engine->setProgressRecord(&progress);
        return true;
    }

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
};
