#include "app/Screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>

#include "app/MainWindow.h"

namespace {

// Long enough for the window manager to map the window and the view to draw.
constexpr int kSettleMs = 1500;

}  // namespace

void scheduleScreenshotIfAsked(Quorvane& window)
{
    const QString path = qEnvironmentVariable("QUORVANE_SCREENSHOT");
    if (path.isEmpty())
        return;
    QTimer::singleShot(kSettleMs, &window, [&window, path] {
        const bool saved = window.grab().save(path, "PNG");
        QCoreApplication::exit(saved ? 0 : 1);
    });
}
