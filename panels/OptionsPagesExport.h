// The exporter pages of the preferences dialog: "Exporters" (the saved
// file's name suffix and the vertex-cache ordering run before writing) and
// one page for each writer's record: OBJ, PLY, STL and FBX.
//
// load() fills the controls, apply() writes them back; the dialog calls
// apply() only after OK.
#pragma once

#include <QWidget>

#include "panels/WOptionsPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
struct Options;

class WExporter : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    // options: the record whose export block (saveSuffix, vCacheOptimize,
    // vCacheForTriStrips) the page edits; not owned.
    WExporter(QWidget* parent, Options* options);

    void load() override;
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QLabel* labelSuffix = nullptr;
    QLineEdit* lineEditSuffix = nullptr;
    QGroupBox* groupVertexCacheOptimization = nullptr;
    QRadioButton* radioStripReconstruction = nullptr;
    QRadioButton* radioBreakStrips = nullptr;

private:
    Options* options_;
};

// The OBJ writer's record (objExportOptions()).
class WExporterObj : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    explicit WExporterObj(QWidget* parent);

    void load() override;
    void apply() override;

    QCheckBox* checkSaveUVs = nullptr;
    QCheckBox* checkSaveNormals = nullptr;
    QCheckBox* checkSaveNormalsIfOrg = nullptr;
    QCheckBox* checkSaveNotConnectedVertices = nullptr;
    QCheckBox* checkDupVertexAttributes = nullptr;

public Q_SLOTS:
    void onToggleSaveNormals(bool on);
};

// The PLY writer's record (plyExportOptions()).
class WExporterPly : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    explicit WExporterPly(QWidget* parent);

    void load() override;
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QRadioButton* radioAscii = nullptr;
    QRadioButton* radioBinary = nullptr;
    QLabel* label = nullptr;
    QComboBox* cbVertexIndices = nullptr;  // "int32", "int16", "uint16"
    QCheckBox* checkSaveNormals = nullptr;

public Q_SLOTS:
    // The index type matters for binary files only.
    void on_radioBinary_toggled(bool on);
};

// The STL writer's record (stlExportOptions()).
class WExporterStl : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    explicit WExporterStl(QWidget* parent);

    void load() override;
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QRadioButton* radioAscii = nullptr;
    QRadioButton* radioBinary = nullptr;
    QCheckBox* checkSaveNormals = nullptr;
};

// The FBX writer's record (fbxExportOptions()). "Save normals" is shown
// unchecked and cannot be checked; no writer reads the record's flag.
class WExporterFbx : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    explicit WExporterFbx(QWidget* parent);

    void load() override;
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QRadioButton* radioAscii = nullptr;
    QRadioButton* radioBinary = nullptr;
    QCheckBox* checkSaveNormals = nullptr;
};
