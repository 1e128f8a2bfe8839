#include "session/DocumentCore.h"

DocumentCore::~DocumentCore() { shutdown(); }

bool DocumentCore::recreateEngine(bool useDoublePrecision)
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

void DocumentCore::shutdown()
{
    // No task may run on the engine while it goes away.
    worker.stop();
    plat::Guard guard(engineLock);
    if (engine) {
        // The engine lets go of the meshes before the scene frees them.
        engine->clear();
        engine.reset();
    }
    scene.clear();
}
