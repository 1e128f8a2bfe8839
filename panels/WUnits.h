// The units dialog: picks the scene's working units (optionally converting
// the model's coordinates to them) or the units of a model just imported.
//
// Created on the stack for one exec(). The dialog edits the options' "Units"
// record it is given, and only when the user presses OK; Cancel leaves the
// record alone.
//
//   Working mode: the combo offers the eight units; OK stores the choice in
//   `working`. With "Convert" checked, scaleFactor() is the factor by which
//   the caller multiplies the model's coordinates (1 for the same unit);
//   unchecked it is 0, which means "do not convert".
//
//   Import mode: the combo offers "Use the current working units" and then
//   the eight units. OK with a unit stores it in `import` and sets
//   `assignOnImport`; the first entry clears `assignOnImport` and keeps
//   `import`. "Always use this setting" checked clears `askOnImport`, so the
//   dialog is not shown after later imports.
#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
struct UnitsOptions;

class WUnits : public QDialog {
    Q_OBJECT

public:
    // record: not owned, outlives the dialog.
    WUnits(QWidget* parent, UnitsOptions* record, bool importMode);

    // Working mode after OK: the factor for the coordinates, 0 for none.
    double scaleFactor() const { return scaleFactor_; }
    bool importMode() const { return importMode_; }

    // The form (objectNames equal to the member names).
    QVBoxLayout* verticalLayout_2 = nullptr;
    QGroupBox* groupBox = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* labelUnits = nullptr;
    QComboBox* cbUnits = nullptr;
    QCheckBox* checkBoxAsk = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

private slots:
    void onOK();
    void on_checkBoxAsk_toggled(bool checked);
    void on_cbUnits_currentIndexChanged(int index);

private:
    void buildForm();
    // Working mode: the check box text and scaleFactor_ from its state and
    // the selected unit.
    void updateConvertText();

    UnitsOptions* unitsRecord_;
    double scaleFactor_ = 0.0;
    // The unit code of combo index i is i + indexOffset_.
    std::int32_t indexOffset_ = 0;
    bool importMode_;
};
