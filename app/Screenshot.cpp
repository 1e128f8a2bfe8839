#include "app/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "engine/SimplificationHierarchy.h"
#include "panels/ProgressWait.h"
#include "panels/WSimplifierHistory.h"
#include "session/Tasks.h"
#include "viewer/GLUIController.h"
#include "viewer/GLWidget.h"

namespace {

// Long enough for the window manager to map the window and the view to draw.
constexpr int kSettleMs = 1500;

// Answers every message box with its default button while the steps run.
void answerQuestions(QObject* owner)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        QAbstractButton* button = box->defaultButton();
        if (button == nullptr && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button != nullptr)
            button->click();
    });
    timer->start();
}

// Runs a task on the document's worker with painting suspended, as the
// window's commands do.
void runStep(Quorvane& window, WorkerTask& task)
{
    Document& document = *window.windowDocument();
    window.view()->suspendPainting();
    document.progress.reset();
    if (document.worker.post(&task))
        (void)waitWithProgress(&window, &document.worker, &document.progress, 0.3);
    window.view()->resumePainting();
}

void takeViewSteps(Quorvane& window, const QString& steps)
{
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1String("rotate:"))) {
            const QStringList d = step.mid(7).split(QLatin1Char(','));
            if (d.size() != 2)
                continue;
            Document& document = *window.windowDocument();
            {
                plat::Guard guard(document.engineLock);
                document.controller.mousePress(0, 0);
                document.controller.rotate(d[0].toInt(), d[1].toInt());
            }
            window.updateMeshView();
        } else if (step.startsWith(QLatin1String("zoom:"))) {
            Document& document = *window.windowDocument();
            {
                plat::Guard guard(document.engineLock);
                for (int i = step.mid(5).toInt(); i > 0; --i)
                    document.controller.wheelZoom(-120);
            }
            window.updateMeshView();
        } else if (step.startsWith(QLatin1String("faces:"))) {
            // Builds the hierarchy when the panel shows none (without the
            // boundary question, whose default declines), then types the
            // count into the panel, so its labels show the move.
            WSimplifierHistory& history = *window.historyPanel();
            if (history.shownHierarchy() == nullptr) {
                BuildHierarchyTask build(*window.windowDocument());
                runStep(window, build);
                window.enterSimplificationMode();
                window.updateAllViews();
                history.onHierarchyBuilt();
            }
            history.editFaces->setText(step.mid(6));
            emit history.editFaces->editingFinished();
        } else if (auto* action = window.findChild<QAction*>(step)) {
            action->trigger();
        }
    }
}

}  // namespace

void scheduleScreenshotIfAsked(Quorvane& window)
{
    const QString path = qEnvironmentVariable("QUORVANE_SCREENSHOT");
    if (path.isEmpty())
        return;
    const QString steps = qEnvironmentVariable("QUORVANE_SCREENSHOT_VIEW");
    QTimer::singleShot(kSettleMs, &window, [&window, path, steps] {
        if (!steps.isEmpty()) {
            answerQuestions(&window);
            takeViewSteps(window, steps);
        }
        QTimer::singleShot(steps.isEmpty() ? 0 : kSettleMs, &window, [&window, path] {
            // What the display shows: a grab of the widgets would paint the
            // view's overlay (drawn with a painter inside its frame) under
            // the frame.
            QPixmap picture;
            if (QScreen* screen = window.screen())
                picture = screen->grabWindow(window.winId());
            if (picture.isNull())
                picture = window.grab();
            const bool saved = picture.save(path, "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
}
