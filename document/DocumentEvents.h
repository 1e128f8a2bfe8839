// The Document's three announcements. The 3D view, the panels and the main
// window connect to them once (Quorvane::connectDocumentEvents); no command
// points a panel at the engine or refreshes a panel after a load or a move
// by hand.
//
//   engineReplaced(engine)  the Document made a new engine (at start and on
//                           a precision switch); the old one, and the model
//                           it held, are gone. Emitted under the engine lock.
//   modelChanged()          the loaded model was replaced or dropped, or the
//                           preferences changed how it is shown: the
//                           workspace tree is built again, then the history
//                           panel shows the new counts. GUI thread only.
//   meshChanged()           the model moved along its simplification
//                           hierarchy (a step, a face count): its meshes hold
//                           other faces, the scene tree is the same. The
//                           history panel's counts, then the view, then the
//                           properties panel's counts follow. GUI thread
//                           only, with the view's painting suspended.
#pragma once

#include <QObject>

#include "engine/MeshEngine.h"

class DocumentEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void engineReplaced(MeshEngine* engine);
    void modelChanged();
    void meshChanged();
};
