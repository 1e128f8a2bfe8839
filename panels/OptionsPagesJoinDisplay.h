// The "Joining" page (the thresholds of the Tools menu's join commands) and
// the "Display" page (colours and sizes of the 3D view, the fast-navigation
// thresholds, the toolbar's icon size) of the preferences dialog.
//
// load() fills the controls, apply() writes them back; the dialog calls
// apply() only after OK. "Reset to Defaults" refills the page alone.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "panels/WOptionsPage.h"

struct DisplayOptions;
struct JoinThresholds;
struct Options;
class QAction;
class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

class WJoin : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    // options: the record whose "joining" block the page edits; not owned.
    WJoin(QWidget* parent, Options* options);

    void load() override;
    void load(const JoinThresholds& block);
    // A threshold text that does not read as a number keeps the stored
    // value; numbers are clamped to their ranges.
    void apply() override;

    QGroupBox* groupBox = nullptr;
    QLabel* checkJoinVertices = nullptr;  // a label, named like the importer page's check box
    QLineEdit* editJoinVerticesThreshold = nullptr;
    QCheckBox* checkJoinVerticesNormalThreshold = nullptr;
    QLineEdit* editJoinVerticesNormalThreshold = nullptr;
    QLabel* checkJoinNormals = nullptr;
    QLineEdit* editJoinNormalsThreshold = nullptr;
    QLabel* checkJoinUVs = nullptr;
    QLineEdit* editJoinUVsThreshold = nullptr;
    QPushButton* pushButtonReset = nullptr;

public Q_SLOTS:
    void on_checkJoinVerticesNormalThreshold_toggled(bool on);
    void on_pushButtonReset_clicked();

private:
    Options* options_;
};

class WDisplay : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    // display: the display block of the options record; not owned.
    WDisplay(QWidget* parent, DisplayOptions* display);

    void load() override;
    void load(const DisplayOptions& block);
    void apply() override;

    // The colours the page holds until apply(): vertex, edge, face, back
    // face, selection.
    enum ColorSlot { VertexColor, EdgeColor, FaceColor, BackColor, SelectionColor, ColorSlotCount };
    QColor pageColor(ColorSlot slot) const { return colors_[slot]; }

    QGroupBox* groupBox_3 = nullptr;
    QComboBox* cbIconSize = nullptr;
    QToolButton* toolButton = nullptr;  // previews the toolbar's icon size
    QGroupBox* groupBox = nullptr;
    QToolButton* buttonVertexColor = nullptr;
    QLineEdit* editVertexSize = nullptr;
    QSlider* sliderVertexSize = nullptr;
    QToolButton* buttonEdgeColor = nullptr;
    QLineEdit* editEdgeWidth = nullptr;
    QSlider* sliderEdgeWidth = nullptr;
    QToolButton* buttonFaceColor = nullptr;
    QToolButton* buttonBackColor = nullptr;
    QToolButton* buttonSelectionColor = nullptr;
    QLineEdit* editSelectionWidth = nullptr;
    QSlider* sliderSelectionWidth = nullptr;
    QLineEdit* editBoundaryWidth = nullptr;
    QSlider* sliderBoundaryWidth = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QLineEdit* editFPS = nullptr;
    QSlider* sliderFPS = nullptr;
    QLineEdit* editMegaTriToLiteViz = nullptr;
    QPushButton* pushButtonReset = nullptr;

public Q_SLOTS:
    void on_sliderVertexSize_valueChanged(int value);
    void on_sliderEdgeWidth_valueChanged(int value);
    void on_sliderBoundaryWidth_valueChanged(int value);
    void on_sliderSelectionWidth_valueChanged(int value);
    void on_sliderFPS_valueChanged(int value);
    // Each opens the colour dialog on the page's colour; a cancelled dialog
    // changes nothing.
    void on_buttonVertexColor_triggered();
    void on_buttonEdgeColor_triggered();
    void on_buttonFaceColor_triggered();
    void on_buttonBackColor_triggered();
    void on_buttonSelectionColor_triggered();
    void on_pushButtonReset_clicked();
    // Resizes the preview button's icon; the toolbar follows only after OK.
    void on_cbIconSize_valueChanged(int index);

private:
    QToolButton* makeColorButton(QWidget* parent, const char* name, ColorSlot slot);
    void setPageColor(ColorSlot slot, const QColor& color);
    void pickColor(ColorSlot slot);

    DisplayOptions* display_;
    const QString valueFormat_ = QStringLiteral("%1");
    QPixmap swatch_;
    QAction* colorActions_[ColorSlotCount] = {};
    QColor colors_[ColorSlotCount];
};
