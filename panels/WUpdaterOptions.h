// The "Update Check" page of the preferences dialog: whether and how often
// the program looks for a newer version, and what that check sends. It edits
// the updater block of the options record, which the update check loads,
// saves and acts on.
#pragma once

#include <QWidget>

#include "panels/WOptionsPage.h"

class QGroupBox;
class QLabel;
class QRadioButton;
struct UpdaterOptions;

class WUpdaterOptions : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    // options: the updater block; not owned.
    WUpdaterOptions(QWidget* parent, UpdaterOptions* options);

    // A period other than 1, 7 or 30 days shows as "Once a day".
    void load() override;
    void apply() override;

    QGroupBox* groupAutoCheck = nullptr;
    QRadioButton* radioDay = nullptr;
    QRadioButton* radioWeek = nullptr;
    QRadioButton* radioMonth = nullptr;
    QLabel* labelPrivacy = nullptr;

private:
    UpdaterOptions* options_;
};
