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

bool isUsable(const QString& path)
{
    const plat::PathKind kind = plat::pathKind(QFile::encodeName(path).constData());
    return kind == plat::PathKind::Missing || kind == plat::PathKind::RegularFile;
}

void useFolder(const QString& folder)
{
    // On this platform the native format is the INI file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

}  // namespace

QString placeSettingsStore()
{
    // The folder QSettings uses for the user's INI files on this platform.
    const QString usual = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString organisation = usual + QLatin1Char('/') + QCoreApplication::organizationName();
    for (const QString& file : {organisation + QLatin1Char('/') + QCoreApplication::applicationName() +
                                    QStringLiteral(".conf"),
                                organisation + QStringLiteral(".conf")}) {
        if (isUsable(file)) continue;
        if (privateStore == nullptr) privateStore = std::make_unique<QTemporaryDir>();
        useFolder(privateStore->path());
        return file;
    }
    useFolder(usual);
    privateStore.reset();
    return QString();
}
