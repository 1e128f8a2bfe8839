// The preferences and the precision switch, and the window's own state in
// the settings store.
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include <algorithm>
#include <cstdlib>

#include "app/MainWindow.h"
#include "app/Updater.h"
#include "document/Document.h"
#include "panels/WAttribs.h"
#include "panels/WOptions.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "viewer/GLUIController.h"
#include "viewer/GLWidget.h"
#include "viewer/SceneView.h"

bool Quorvane::restoreWindowGeometry()
{
    const int metric = style()->pixelMetric(QStyle::PM_ButtonIconSize);
    QRect available(0, 0, 1024, 768);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    const int screenWidth = available.width(), screenHeight = available.height();
    // 992 x 832 with the common 16-pixel metric, larger for larger icons.
    const int f = std::abs(metric - 16) * 5;
    const int defaultWidth = 4 * f + 992, defaultHeight = 2 * f + 832;

    QSettings settings;
    settings.beginGroup(QStringLiteral("view"));
    const int storedWidth = settings.value(QStringLiteral("sizeX"), defaultWidth).toInt();
    const int width = screenWidth < storedWidth ? screenWidth : std::max(storedWidth, defaultWidth);
    const int storedHeight = settings.value(QStringLiteral("sizeY"), defaultHeight).toInt();
    const int height = screenHeight < storedHeight ? screenHeight : std::max(storedHeight, defaultHeight);
    const int storedX = settings.value(QStringLiteral("posX"), (screenWidth - width) / 2).toInt();
    const int x = storedX > screenWidth - width ? screenWidth - width : std::max(storedX, 0);
    const int storedY = settings.value(QStringLiteral("posY"), (screenHeight - height) / 2).toInt();
    const int y = storedY > screenHeight - height ? screenHeight - height : std::max(storedY, 0);
    const bool maximized = settings.value(QStringLiteral("maximized"), 0).toInt() > 0;
    settings.endGroup();
    // Measured from the screen's origin, not from the available area's corner.
    move(x, y);
    resize(width, height);
    normalFramePosition = QPoint(x, y);
    return maximized;
}

void Quorvane::saveSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("LastOpenDir"), lastOpenDir);
    settings.setValue(QStringLiteral("OpenFileFilter"), openFileFilter);
    settings.beginGroup(QStringLiteral("view"));
    saveViewSwitches(settings);
    settings.setValue(QStringLiteral("maximized"), isMaximized() ? 1 : 0);
    // The normal window's frame position and size are what the next start
    // restores; a maximised window keeps its state while it closes. Its
    // frame is not the normal one (a window manager draws no border around
    // a maximised window), so its normal place is the one last seen.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const bool normalState = (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
    const QPoint place = normalState ? pos() : normalFramePosition;
    settings.setValue(QStringLiteral("posX"), place.x());
    settings.setValue(QStringLiteral("posY"), place.y());
    settings.setValue(QStringLiteral("sizeX"), normal.width());
    settings.setValue(QStringLiteral("sizeY"), normal.height());
    settings.setValue(QStringLiteral("ColorTheme"), int(colorTheme));
    settings.endGroup();
    settings.beginGroup(QStringLiteral("options"));
    settings.setValue(QStringLiteral("mouse"), glWidget->mouseMapping()->settingsValue());
    settings.endGroup();
    if (updater != nullptr)
        updater->saveSettings();
}

void Quorvane::loadSettings()
{
    QSettings settings;
    lastOpenDir = settings.value(QStringLiteral("LastOpenDir")).toString();
    openFileFilter = settings.value(QStringLiteral("OpenFileFilter")).toString();
    settings.beginGroup(QStringLiteral("view"));
    loadViewSwitches(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("options"));
    glWidget->mouseMapping()->restoreFromSettings(settings.value(QStringLiteral("mouse"), 0u).toUInt());
    settings.endGroup();
}

void Quorvane::connectSettingsActions()
{
    connect(ui.actionOptions, &QAction::triggered, this, qOverload<>(&Quorvane::options));
}

void Quorvane::options() { options(WOptions::PageNone); }

void Quorvane::options(WOptions::EPage page)
{
    Options& record = document->options;
    const Options before = record;
    WOptions dialog(this, &record);
    if (page != WOptions::PageNone)
        dialog.selectPage(page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool precisionChanged = record.doublePrecision != document->doublePrecision();
    if (precisionChanged)
        switchPrecision();
    applyViewOptions();
    // The workspace tree and the history panel show what the options decide
    // (units, the error type, the simplification settings): they follow any
    // change, not only a precision switch.
    if (precisionChanged || !(record == before))
        emit document->events.modelChanged();
    updateMeshView();
    attribs->onWorkspaceSelectionChanged();
}

void Quorvane::switchPrecision()
{
    {
        plat::Guard guard(document->engineLock);
        // The old engine lets go of the meshes and the scene drops the model
        // before the new engine is made; the view and the panels follow the
        // announcement.
        document->recreateEngine(document->options.doublePrecision);
        emit document->events.modelChanged();
        setCurrentFile(QString());
        // The next frame deletes the GL buffers and textures of the dropped
        // model.
        document->controller.invalidateTextures();
    }
    // Nothing of the dropped model stays picked or isolated.
    glWidget->setIsolationMode(false);
    ui.actionSelectionIsolate->setEnabled(true);
    ui.actionSelectionBackFromIsolation->setEnabled(false);
    document->sceneView.clearPickMode();
    document->sceneView.sceneChanged().notify(-1);
}
