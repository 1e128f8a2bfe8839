/*
 * Chooses the folder that QSettings objects made afterwards use, and reads and writes the window's
 * keys through one table. placeSettingsStore tests the two INI files and turns to a temporary
 * folder when either is unusable. The read and write functions find a key's row with
 * windowSetting, so its path is spelled in one place; one readSetting overload takes the missing
 * value from its caller instead of the row.
 */
#include "app/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "platform/Platform.h"

namespace {

// Kept until the program ends; removed with its contents then.
std::unique_ptr<QTemporaryDir> privateStore;

// A missing file passes too: the first save can create it as a regular one.
bool isUsable(const QString& path)
{
    const plat::PathKind kind = plat::pathKind(QFile::encodeName(path).constData());
    return kind == plat::PathKind::Missing || kind == plat::PathKind::RegularFile;
}

// QSettings::setPath does not affect QSettings objects that already exist, so this has to come
// before they are made.
void useFolder(const QString& folder)
{
    // On this platform the native format is the INI file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

// The window's own keys. The geometry's missing values depend on the
// screen (restoreWindowGeometry computes them).
const WindowSetting kWindowSettings[] = {
    {WindowKey::LastOpenDir, "LastOpenDir", QVariant()},
    {WindowKey::OpenFileFilter, "OpenFileFilter", QVariant()},
    {WindowKey::RecentFileList, "RecentFileList", QVariant()},
    {WindowKey::AllBoundaries, "view/AllBoundaries", true},
    {WindowKey::BackFaces, "view/BackFaces", true},
    {WindowKey::ColoredBackFaces, "view/ColoredBackFaces", true},
    {WindowKey::BackgroundColor, "view/BackgroundColor", 0xFFFFFFFFu},
    {WindowKey::Maximized, "view/maximized", 0},
    {WindowKey::PosX, "view/posX", QVariant()},
    {WindowKey::PosY, "view/posY", QVariant()},
    {WindowKey::SizeX, "view/sizeX", QVariant()},
    {WindowKey::SizeY, "view/sizeY", QVariant()},
    {WindowKey::ColorTheme, "view/ColorTheme", 0},
    {WindowKey::Mouse, "options/mouse", 0u},
    {WindowKey::UpdaterCheck, "updater/check", true},
    {WindowKey::UpdaterDays, "updater/nDays", 7},
    {WindowKey::UpdaterCheckDate, "updater/checkDate", QVariant()},
    {WindowKey::UpdaterOtherVersions, "updater/otherVersions", QVariant()},
    {WindowKey::UpdaterUrl, "updater/url", QVariant()},
};

QString pathOf(const WindowSetting& row) { return QString::fromLatin1(row.path); }

}  // namespace

QString placeSettingsStore()
{
    // The folder QSettings uses for the user's INI files on this platform.
    const QString usual = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString organisation = usual + QLatin1Char('/') + QCoreApplication::organizationName();
    for (const QString& file :
         {organisation + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".conf"),
          organisation + QStringLiteral(".conf")}) {
        if (isUsable(file))
            continue;
        // A repeated call keeps the folder it already has, so settings written earlier in the run
        // are not lost.
        if (privateStore == nullptr)
            privateStore = std::make_unique<QTemporaryDir>();
        useFolder(privateStore->path());
        return file;
    }
    // The paths move back to the usual folder first, because reset deletes a private folder that
    // an earlier call may have put in use.
    useFolder(usual);
    privateStore.reset();
    return QString();
}

std::span<const WindowSetting> windowSettings() { return kWindowSettings; }

const WindowSetting& windowSetting(WindowKey key)
{
    // The search goes by key, so the rows need not follow the order of WindowKey.
    for (const WindowSetting& row : kWindowSettings)
        if (row.key == key)
            return row;
    // qFatal does not return, so no value is needed after it.
    qFatal("no row for the window's key %d", int(key));
}

QVariant readSetting(const QSettings& settings, WindowKey key)
{
    const WindowSetting& row = windowSetting(key);
    return settings.value(pathOf(row), row.whenMissing);
}

QVariant readSetting(const QSettings& settings, WindowKey key, const QVariant& whenMissing)
{
    // Only the path comes from the row; its whenMissing, null for PosX for instance, is ignored.
    return settings.value(pathOf(windowSetting(key)), whenMissing);
}

void writeSetting(QSettings& settings, WindowKey key, const QVariant& value)
{
    settings.setValue(pathOf(windowSetting(key)), value);
}
