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
#include "app/SettingsStore.h"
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

    const QSettings settings;
    const int storedWidth = readSetting(settings, WindowKey::SizeX, defaultWidth).toInt();
    const int width = screenWidth < storedWidth ? screenWidth : std::max(storedWidth, defaultWidth);
    const int storedHeight = readSetting(settings, WindowKey::SizeY, defaultHeight).toInt();
    const int height = screenHeight < storedHeight ? screenHeight : std::max(storedHeight, defaultHeight);
    const int storedX = readSetting(settings, WindowKey::PosX, (screenWidth - width) / 2).toInt();
    const int x = storedX > screenWidth - width ? screenWidth - width : std::max(storedX, 0);
    const int storedY = readSetting(settings, WindowKey::PosY, (screenHeight - height) / 2).toInt();
    const int y = storedY > screenHeight - height ? screenHeight - height : std::max(storedY, 0);
    const bool maximized = readSetting(settings, WindowKey::Maximized).toInt() > 0;
    // Measured from the screen's origin, not from the available area's corner.
    move(x, y);
    resize(width, height);
    normalFramePosition = QPoint(x, y);
    return maximized;
}

void Quorvane::saveSettings()
{
    QSettings settings;
    writeSetting(settings, WindowKey::LastOpenDir, lastOpenDir);
    writeSetting(settings, WindowKey::OpenFileFilter, openFileFilter);
    saveViewSwitches(settings);
    writeSetting(settings, WindowKey::Maximized, isMaximized() ? 1 : 0);
    // The normal window's frame position and size are what the next start
    // restores; a maximised window keeps its state while it closes. Its
    // frame is not the normal one (a window manager draws no border around
    // a maximised window), so its normal place is the one last seen.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const bool normalState = (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
    const QPoint place = normalState ? pos() : normalFramePosition;
    writeSetting(settings, WindowKey::PosX, place.x());
    writeSetting(settings, WindowKey::PosY, place.y());
    writeSetting(settings, WindowKey::SizeX, normal.width());
    writeSetting(settings, WindowKey::SizeY, normal.height());
    writeSetting(settings, WindowKey::ColorTheme, int(colorTheme));
    writeSetting(settings, WindowKey::Mouse, glWidget->mouseMapping()->settingsValue());
    if (updater != nullptr)
        updater->saveSettings();
}

void Quorvane::loadSettings()
{
    const QSettings settings;
    lastOpenDir = readSetting(settings, WindowKey::LastOpenDir).toString();
    openFileFilter = readSetting(settings, WindowKey::OpenFileFilter).toString();
    loadViewSwitches(settings);
    glWidget->mouseMapping()->restoreFromSettings(readSetting(settings, WindowKey::Mouse).toUInt());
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
    // change. A precision switch has announced its dropped model already.
    if (!precisionChanged && !(record == before))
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
