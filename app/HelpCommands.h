// What the Help menu's commands ask of the desktop, replaceable so that the
// tests never start a browser or an editor.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Opens a URL (a web page, or a local file in the viewer the desktop
// associates with it) and says whether a program could be started for it.
using UrlOpener = std::function<bool(const QUrl&)>;

// Puts `opener` in place of QDesktopServices::openUrl for the user guide and
// the licence text; an empty function puts QDesktopServices back.
void setHelpUrlOpener(UrlOpener opener);

// The folder where the licence text "EULA_FREE.txt" is looked for: the
// program's own folder unless `folder` is set (empty puts it back).
void setLicenseFolder(const QString& folder);
QString licenseFilePath();
