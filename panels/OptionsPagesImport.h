// The importer pages of the preferences dialog: "Importers" (units,
// geometry precision and the joins run right after every import),
// "Wavefront .obj" (the OBJ reader's record) and "Autodesk FBX .fbx" (the
// FBX import record).
//
// Every page fills its controls in load() and writes them back in apply(),
// which the dialog calls only after OK; until then the records are not
// touched.
#pragma once

#include <QWidget>

#include "panels/WOptionsPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct Options;

class WImporter : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    // options: the record the page edits; not owned, must outlive the page.
    WImporter(QWidget* parent, Options* options);

    // Fills the controls from the edited record, or from any record.
    void load() override;
    void load(const Options& from);
    // Writes the controls into the edited record. A threshold text that does
    // not read as a number keeps the stored value; numbers are clamped to
    // their ranges.
    void apply() override;

    QGroupBox* groupModelProperties = nullptr;
    QCheckBox* checkUnits = nullptr;
    QComboBox* cbUnits = nullptr;  // index 0 "Ask", else the unit code
    QLabel* label_3 = nullptr;
    QComboBox* cbPrecision = nullptr;  // "single", "double"
    QGroupBox* groupApplyAfterImport = nullptr;
    QCheckBox* checkJoinVertices = nullptr;
    QLineEdit* editJoinVerticesThreshold = nullptr;
    QCheckBox* checkJoinVerticesNormalThreshold = nullptr;
    QLineEdit* editJoinVerticesNormalThreshold = nullptr;
    QCheckBox* checkJoinNormals = nullptr;
    QLineEdit* editJoinNormalsThreshold = nullptr;
    QCheckBox* checkJoinUVs = nullptr;
    QLineEdit* editJoinUVsThreshold = nullptr;
    QPushButton* pushButtonReset = nullptr;

public Q_SLOTS:
    void on_checkJoinVerticesNormalThreshold_toggled(bool on);
    // Refills the page (and only the page) with the defaults.
    void on_pushButtonReset_clicked();
    void onToggleJoinVertices(bool on);
    void onToggleJoinNormals(bool on);
    void onToggleJoinUVs(bool on);
    void onToggleUnits(bool on);
    // Warns at once that a precision other than the stored one will close
    // the loaded model; the choice still reaches the record only on OK.
    void onPrecisionIndexChanged(int index);

private:
    Options* options_;
};

class WImporterObj : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    explicit WImporterObj(QWidget* parent);

    // The OBJ reader's record (objImportOptions()).
    void load() override;
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QCheckBox* checkSplit = nullptr;
    QCheckBox* checkBuildHierarchy = nullptr;

public Q_SLOTS:
    // The user's click only: explains what splitting costs.
    void onToggleSplit(bool checked);
};

class WImporterFbx : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    explicit WImporterFbx(QWidget* parent);

    // The FBX import record (fbxImportOptions()).
    void load() override;
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QCheckBox* checkMergeIntoSingleMesh = nullptr;
    QCheckBox* checkForceMerge = nullptr;

public Q_SLOTS:
    void onToggleMergeIntoSingleMesh(bool checked);
};
