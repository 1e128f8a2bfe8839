// Where the program keeps its settings: QSettings' INI file
// $XDG_CONFIG_HOME/Telmira/Quorvane.conf, beside which it also reads the
// organisation's Telmira.conf; and the table of the window's own keys in it.
//
// A settings file that is not a regular file is never used: a pipe would
// hold the start-up for ever in the first read (no window would appear), and
// a link to a device or a link that leads nowhere would be replaced by a
// regular file at the first save (the device destroyed, when run as root).
// When either file is there and is not a regular file (nor a link to one),
// the settings of this run live in a private folder instead, removed when
// the program ends: the program starts with the defaults and writes nothing
// to that file or beside it.
#pragma once

#include <QString>
#include <QVariant>

#include <span>

class QSettings;

// Decides where every later QSettings() of the program keeps its settings:
// the usual place, or a private folder when a settings file there is not a
// regular file. Returns that file's path, or an empty string when the usual
// place is used. Call it once the organisation and application names are
// set, before any QSettings is made.
QString placeSettingsStore();

// ---- the window's own keys --------------------------------------------------------------------
//
// Every key the main window, its view and the update check keep in the
// store is one row of a table (SettingsStore.cpp) with the value a missing
// key reads as, and is read and written through it. (The options record's
// keys are the table of document/Options.cpp.) What the keys hold:
//
//   LastOpenDir, OpenFileFilter    the open dialog's folder and filter
//   RecentFileList                 at most 8 paths, the latest first
//   view/AllBoundaries, view/BackFaces, view/ColoredBackFaces
//                                  the stored display switches (the rows of
//                                  kDisplaySwitches that name them)
//   view/BackgroundColor           red, green, blue from the lowest byte up,
//                                  255 on top (uint)
//   view/maximized                 1 when the window closed maximised
//   view/posX, posY, sizeX, sizeY  the normal window's place and size (a
//                                  missing one is computed from the screen)
//   view/ColorTheme                1 to 6; 0 until the first close
//   options/mouse                  the mouse scheme (MouseMapping)
//   updater/check, updater/nDays   the automatic check and its interval (1, 7
//                                  or 30 days)
//   updater/checkDate              the day of the last check
//   updater/otherVersions          the other versions the last reply named
//   updater/url                    where the version file is read (never
//                                  written)
enum class WindowKey {
    LastOpenDir,
    OpenFileFilter,
    RecentFileList,
    AllBoundaries,
    BackFaces,
    ColoredBackFaces,
    BackgroundColor,
    Maximized,
    PosX,
    PosY,
    SizeX,
    SizeY,
    ColorTheme,
    Mouse,
    UpdaterCheck,
    UpdaterDays,
    UpdaterCheckDate,
    UpdaterOtherVersions,
    UpdaterUrl,
};

// One key: its path in the store (group and key joined by '/') and the
// value it reads as while missing (a null QVariant: nothing, which reads as
// an empty string or list).
struct WindowSetting {
    WindowKey key;
    const char* path;
    QVariant whenMissing;
};

// Every row.
std::span<const WindowSetting> windowSettings();
// The row of key (each key has one; a key without a row is a fault of the
// table and ends the program).
const WindowSetting& windowSetting(WindowKey key);

// The stored value of key, or its row's value when it is missing.
QVariant readSetting(const QSettings& settings, WindowKey key);
// The same with the value of a missing key computed by the reader (the
// window's place and size, from the screen).
QVariant readSetting(const QSettings& settings, WindowKey key, const QVariant& whenMissing);
void writeSetting(QSettings& settings, WindowKey key, const QVariant& value);
