#include "session/DocumentCore.h"

#include "model/Material.h"

DocumentCore::DocumentCore() { setFaceColour(kDefaultFaceColour); }

DocumentCore::~DocumentCore() { shutdown(); }

void DocumentCore::setFaceColour(const std::uint8_t rgb[3])
{
    Material* material = scene.defaultMaterial;
    if (material == nullptr)
        return;
    // The factors are 1 / 255 and its 0.4 and 0.7 multiples, as single
    // floats.
    auto set = [&](float*& record, float factor) {
        (void)Material::setColor(record, float(rgb[0]) * factor, float(rgb[1]) * factor, float(rgb[2]) * factor, 1.0f);
    };
    plat::Guard guard(engineLock);
    set(material->diffuse, 0.003921569f);
    set(material->ambient, 0.0015686275f);
    set(material->specular, 0.0027450982f);
}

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
