#include "document/Document.h"

#include "viewer/GLUIController.h"
#include "viewer/SceneView.h"

struct Document::ViewParts {
    SceneView sceneView;
    glv::GLUIController3D controller;
};

Document::Document()
    : viewParts_(std::make_unique<ViewParts>()), sceneView(viewParts_->sceneView), controller(viewParts_->controller)
{}

Document::~Document() { shutdown(); }

bool Document::recreateEngine(bool useDoublePrecision)
{
    plat::Guard guard(engineLock);
    const bool made = DocumentCore::recreateEngine(useDoublePrecision);
    // The old engine is gone even when no new one could be made.
    emit events.engineReplaced(engine.get());
    return made;
}
