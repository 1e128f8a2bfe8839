// The window's own state in the settings store, and the units of an
// imported model.
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include <algorithm>
#include <cstdlib>

#include "app/Document.h"
#include "app/MainWindow.h"
#include "panels/Updater.h"

void Quorvane::restoreWindowGeometry()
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
    if (maximized)
        showMaximized();
}

void Quorvane::saveSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("LastOpenDir"), lastOpenDir);
    settings.setValue(QStringLiteral("OpenFileFilter"), openFileFilter);
    // The group "view" (boundaries, back faces, background, geometry,
    // colour theme) and options/mouse are written here, in this order, once
    // their parts are in the build.
    if (updater != nullptr)
        updater->saveSettings();
}

void Quorvane::loadSettings()
{
    QSettings settings;
    lastOpenDir = settings.value(QStringLiteral("LastOpenDir")).toString();
    openFileFilter = settings.value(QStringLiteral("OpenFileFilter")).toString();
    // The view switches, the background and the mouse mapping are read here
    // once the view is in the build.
}

void Quorvane::assignUnitsOnImport()
{
    // With "askOnImport" the units dialog (panels/, import mode) asks here;
    // a rejected dialog assigns nothing.
    UnitsOptions& units = document->options.units;
    if (units.assignOnImport) {
        units.working = units.import;
        document->scene.workingUnits = units.import;
    }
}
