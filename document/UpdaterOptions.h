// The two values of the automatic update check that the options record holds
// and the preferences page edits. Kept free of Qt so that any options record
// can embed it; the Updater loads and saves it under the settings group
// "updater".
#pragma once

struct UpdaterOptions {
    bool check = true;  // automatic checks on or off
    int nDays = 7;      // days between automatic checks: 1, 7 or 30

    bool operator==(const UpdaterOptions&) const = default;
};
