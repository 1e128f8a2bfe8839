// Where the program keeps its settings: QSettings' INI file
// $XDG_CONFIG_HOME/Telmira/Quorvane.conf, beside which it also reads the
// organisation's Telmira.conf.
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

// Decides where every later QSettings() of the program keeps its settings:
// the usual place, or a private folder when a settings file there is not a
// regular file. Returns that file's path, or an empty string when the usual
// place is used. Call it once the organisation and application names are
// set, before any QSettings is made.
QString placeSettingsStore();
