/*
 * Builds two preference pages, one for the thresholds of the join commands and one for display
 * settings, and copies values between their controls and the records they were given. load() fills
 * a page either from the edited record or from a default-constructed one for the reset button, and
 * apply() copies the controls back. On the display page the sliders drive read-only edits through
 * signals, so the slots are connected before ranges and values are set. Chosen colors are held in
 * an array beside the buttons until apply(), since a button shows just an icon of its color.
 */
#include "panels/OptionsPagesJoinDisplay.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "document/MainWindowUi.h"
#include "document/Options.h"
#include "panels/OptionsPageParts.h"

using namespace option_pages;

namespace {

// Where the join commands' thresholds and the display block are stored.
const char* const kJoiningGroup = "options/joining";
const char* const kDisplayGroup = "options/display";

// The range of a stored number of the display block.
OptionRange displayRange(const char* key) { return storedOptionRange(kDisplayGroup, key); }

// A slider over the range of the display block's key.
void setRangeOf(QSlider* slider, const char* key)
{
    // Sliders work in whole numbers, so a fractional limit loses its fraction: 1.5 becomes 1.
    // setRange() also pulls the current value inside the range and emits valueChanged if that
    // moves it.
    const OptionRange range = displayRange(key);
    slider->setRange(int(range.low), int(range.high));
}

// The bytes are in red, green, blue order, and the resulting color is fully opaque.
QColor colorOf(const std::uint8_t rgb[3]) { return QColor(rgb[0], rgb[1], rgb[2]); }

void storeColor(const QColor& color, std::uint8_t rgb[3])
{
    // The inverse of colorOf(). QColor returns each component as 0 to 255, so the casts lose
    // nothing; alpha has no place in the record and is dropped.
    rgb[0] = std::uint8_t(color.red());
    rgb[1] = std::uint8_t(color.green());
    rgb[2] = std::uint8_t(color.blue());
}

QFrame* makeLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A read-only value edit beside a slider: no focus, at most 2 characters.
QLineEdit* makeValueEdit(QWidget* parent, const char* name, int width)
{
    auto* edit = makeChild<QLineEdit>(parent, name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    // The limit holds for setText() as well, so a value of 120 would show as 12. The slider beside
    // the edit has to stay within two characters, including anything its format adds.
    edit->setMaxLength(2);
    edit->setFixedWidth(scaledByButtonIcon(parent, width));
    return edit;
}

QSlider* makeSlider(QWidget* parent, const char* name)
{
    auto* slider = makeChild<QSlider>(parent, name, Qt::Horizontal);
    slider->setMinimumWidth(scaledByButtonIcon(parent, 90));
    return slider;
}

}  // namespace

// ---- Joining -----------------------------------------------------------------------------------

WJoin::WJoin(QWidget* parent, Options* options) : QWidget(parent), options_(options)
{
    setObjectName(QStringLiteral("WJoin"));
    setWindowTitle(QStringLiteral("WJoin"));
    resize(480, 258);
    auto* layout = new QVBoxLayout(this);
    groupBox = new QGroupBox(tr("Joining thresholds"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    QFormLayout* form = makeThresholdForm(groupBox);
    // The same group's tops are used again in apply(), so the ranges given to the edits and the
    // limits applied to the texts agree.
    const ThresholdTops tops = thresholdTops(kJoiningGroup);

    // Despite its name this is a label, as are the ones for normals and texture coordinates below.
    // These rows have no on/off state, so apply() has no join flags to store, unlike on the
    // importers page.
    checkJoinVertices = makeChild<QLabel>(groupBox, "checkJoinVertices", tr("Join vertices if closer than"));
    editJoinVerticesThreshold =
        makeThresholdEdit(groupBox, "editJoinVerticesThreshold", tops.joinVertices, 6,
                          tr("Valid range is 0 to %1.\nEnter 0 to join vertices with exactly the same position."));
    // Longer input is cut at eight characters, which is the length of 0.123456.
    editJoinVerticesThreshold->setMaxLength(8);
    addThresholdRow(form, checkJoinVertices, editJoinVerticesThreshold, tr("% of the model size"));
    checkJoinVerticesNormalThreshold =
        makeChild<QCheckBox>(groupBox, "checkJoinVerticesNormalThreshold",
                             tr("Don't join vertices if their normals\ndiverge by less than"));
    setTip(checkJoinVerticesNormalThreshold, tr("This option affects non-boundary vertices only.\nClear this option "
                                                "to always join non-boundary vertices."));
    editJoinVerticesNormalThreshold =
        makeThresholdEdit(groupBox, "editJoinVerticesNormalThreshold", tops.vertexNormals, 2,
                          tr("Valid range is 0 to %1.\nEnter 0 to skip joininig non-boundary vertices\nno matter "
                             "how their normals diverge."));
    addThresholdRow(form, checkJoinVerticesNormalThreshold, editJoinVerticesNormalThreshold, tr("degrees"));
    addSeparatorRow(form, groupBox);
    checkJoinNormals = makeChild<QLabel>(groupBox, "checkJoinNormals", tr("Join normals if diverge by less than "));
    editJoinNormalsThreshold =
        makeThresholdEdit(groupBox, "editJoinNormalsThreshold", tops.joinNormals, 2,
                          tr("Valid range is 0 to %1.\nEnter 0 to join exactly the same normals only."));
    addThresholdRow(form, checkJoinNormals, editJoinNormalsThreshold, tr("degrees"));
    checkJoinUVs = makeChild<QLabel>(groupBox, "checkJoinUVs", tr("Join texture coordinates if closer than    "));
    editJoinUVsThreshold =
        makeThresholdEdit(groupBox, "editJoinUVsThreshold", tops.joinUVs, 6,
                          tr("Valid range is 0 to %1.\nEnter 0 to join exactly the same texture coordinates only."));
    addThresholdRow(form, checkJoinUVs, editJoinUVsThreshold, QString());
    layout->addWidget(groupBox);
    layout->addStretch(1);
    pushButtonReset = addResetButton(this, layout);

    // toggled covers both the user's click and a change made by load(), so the angle edit follows
    // its box either way.
    connect(checkJoinVerticesNormalThreshold, &QCheckBox::toggled, this,
            &WJoin::on_checkJoinVerticesNormalThreshold_toggled);
    connect(pushButtonReset, &QPushButton::clicked, this, &WJoin::on_pushButtonReset_clicked);
}

void WJoin::load() { load(options_->joining); }

void WJoin::load(const JoinThresholds& block)
{
    // Shows the given block, which may be the stored one or the defaults, without writing to
    // options_.
    showThresholds(thresholdEditsOf(*this), block);
    checkJoinVerticesNormalThreshold->setChecked(block.dontJoinVerticesWithCloseNormals);
    // Set directly because toggled fires just on a change. A new page starts with the box
    // unchecked and the edit enabled, so loading a cleared flag would emit nothing and leave the
    // edit open for typing.
    editJoinVerticesNormalThreshold->setEnabled(block.dontJoinVerticesWithCloseNormals);
}

void WJoin::apply()
{
    JoinThresholds& block = options_->joining;
    // The flag is stored separately from the thresholds, so clearing the box does not by itself
    // erase the angle that was entered.
    block.dontJoinVerticesWithCloseNormals = checkJoinVerticesNormalThreshold->isChecked();
    readThresholds(thresholdEditsOf(*this), block, thresholdTops(kJoiningGroup));
}

void WJoin::on_checkJoinVerticesNormalThreshold_toggled(bool on) { editJoinVerticesNormalThreshold->setEnabled(on); }

// The temporary block lives until load() returns, which is long enough because the page copies its
// values into the controls. The stored thresholds change when apply() runs.
void WJoin::on_pushButtonReset_clicked() { load(JoinThresholds()); }

// ---- Display -----------------------------------------------------------------------------------

WDisplay::WDisplay(QWidget* parent, DisplayOptions* display) : QWidget(parent), display_(display)
{
    setObjectName(QStringLiteral("WDisplay"));
    setWindowTitle(QStringLiteral("WDisplay"));
    resize(489, 444);
    // One pixmap is shared as a scratch surface for all color icons. It has to exist before the
    // first makeColorButton() call below, which builds an icon from it.
    const int swatchSide = scaledByButtonIcon(this, 14);
    swatch_ = QPixmap(swatchSide, swatchSide);
    // A new pixmap has undefined contents. Black also matches the color that makeColorButton()
    // records for each slot.
    swatch_.fill(Qt::black);
    auto* layout = new QVBoxLayout(this);

    // Main toolbar: the icon size and a button that previews it.
    groupBox_3 = new QGroupBox(tr("Main Toolbar"), this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto* toolbarRow = new QHBoxLayout(groupBox_3);
    auto* iconSizeLabel = new QLabel(tr("Icon size:"), groupBox_3);
    iconSizeLabel->setMinimumWidth(72);
    cbIconSize = makeChild<QComboBox>(groupBox_3, "cbIconSize");
    cbIconSize->setMinimumWidth(128);
    // Keeps the row as high as the largest preview.
    auto* rowHeight = new QLabel(groupBox_3);
    rowHeight->setFixedSize(2, 64);
    toolButton = makeChild<QToolButton>(groupBox_3, "toolButton");
    toolButton->setText(QStringLiteral("..."));
    toolbarRow->addWidget(iconSizeLabel);
    toolbarRow->addWidget(cbIconSize);
    toolbarRow->addWidget(rowHeight);
    toolbarRow->addWidget(toolButton);
    toolbarRow->addStretch(1);
    layout->addWidget(groupBox_3);

    // Polygons: five rows separated by lines.
    groupBox = new QGroupBox(tr("Polygons"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* grid = new QGridLayout(groupBox);
    // Captures the page and reads groupBox when called, so the labels become children of the
    // polygon group created just above.
    auto label = [this](const QString& text) { return new QLabel(text, groupBox); };
    // Besides creating the button, this registers its action and a starting color under the slot.
    // All five slots must be registered before load() calls setPageColor() on them.
    buttonVertexColor = makeColorButton(groupBox, "buttonVertexColor", VertexColor);
    editVertexSize = makeValueEdit(groupBox, "editVertexSize", 32);
    sliderVertexSize = makeSlider(groupBox, "sliderVertexSize");
    buttonEdgeColor = makeColorButton(groupBox, "buttonEdgeColor", EdgeColor);
    editEdgeWidth = makeValueEdit(groupBox, "editEdgeWidth", 32);
    sliderEdgeWidth = makeSlider(groupBox, "sliderEdgeWidth");
    buttonFaceColor = makeColorButton(groupBox, "buttonFaceColor", FaceColor);
    buttonBackColor = makeColorButton(groupBox, "buttonBackColor", BackColor);
    buttonSelectionColor = makeColorButton(groupBox, "buttonSelectionColor", SelectionColor);
    editSelectionWidth = makeValueEdit(groupBox, "editSelectionWidth", 32);
    sliderSelectionWidth = makeSlider(groupBox, "sliderSelectionWidth");
    editBoundaryWidth = makeValueEdit(groupBox, "editBoundaryWidth", 32);
    sliderBoundaryWidth = makeSlider(groupBox, "sliderBoundaryWidth");

    grid->addWidget(label(tr("Vertices:")), 0, 0);
    grid->addWidget(label(tr("Color:")), 0, 1);
    grid->addWidget(buttonVertexColor, 0, 2);
    grid->addWidget(label(tr("Size: ")), 0, 3);
    grid->addWidget(editVertexSize, 0, 4);
    grid->addWidget(sliderVertexSize, 0, 5);
    // The lines take the odd rows and span the six columns 0 to 5, which leaves the even rows to
    // the settings.
    grid->addWidget(makeLine(groupBox), 1, 0, 1, 6);
    grid->addWidget(label(tr("Edges:")), 2, 0);
    grid->addWidget(label(tr("Color:")), 2, 1);
    grid->addWidget(buttonEdgeColor, 2, 2);
    grid->addWidget(label(tr("Width: ")), 2, 3);
    grid->addWidget(editEdgeWidth, 2, 4);
    grid->addWidget(sliderEdgeWidth, 2, 5);
    grid->addWidget(makeLine(groupBox), 3, 0, 1, 6);
    grid->addWidget(label(tr("Faces:")), 4, 0);
    grid->addWidget(label(tr("Color:")), 4, 1);
    grid->addWidget(buttonFaceColor, 4, 2);
    grid->addWidget(label(tr("Backcolor:")), 4, 3);
    grid->addWidget(buttonBackColor, 4, 4);
    grid->addWidget(makeLine(groupBox), 5, 0, 1, 6);
    grid->addWidget(label(tr("Selection:")), 6, 0);
    grid->addWidget(label(tr("Color:")), 6, 1);
    grid->addWidget(buttonSelectionColor, 6, 2);
    grid->addWidget(label(tr("Width: ")), 6, 3);
    grid->addWidget(editSelectionWidth, 6, 4);
    grid->addWidget(sliderSelectionWidth, 6, 5);
    grid->addWidget(makeLine(groupBox), 7, 0, 1, 6);
    grid->addWidget(label(tr("Boundaries:")), 8, 0);
    // Boundaries have a width but no color setting, so columns 1 and 2 stay empty and the width
    // controls line up with those of the rows above.
    grid->addWidget(label(tr("Width: ")), 8, 3);
    grid->addWidget(editBoundaryWidth, 8, 4);
    grid->addWidget(sliderBoundaryWidth, 8, 5);
    // Column 6 holds no widget and takes the spare width, so the controls keep together at the
    // left.
    grid->setColumnStretch(6, 1);
    layout->addWidget(groupBox);

    // Rendering: when navigation switches to the fast view.
    groupBox_2 = new QGroupBox(tr("Rendering"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto* rendering = new QGridLayout(groupBox_2);
    editFPS = makeValueEdit(groupBox_2, "editFPS", 40);
    sliderFPS = makeSlider(groupBox_2, "sliderFPS");
    sliderFPS->setMaximumWidth(scaledByButtonIcon(this, 120));
    editMegaTriToLiteViz = makeChild<QLineEdit>(groupBox_2, "editMegaTriToLiteViz");
    editMegaTriToLiteViz->setFixedWidth(scaledByButtonIcon(this, 40));
    // Unlike the value edits this one accepts typing; five characters hold a text such as 999.9.
    editMegaTriToLiteViz->setMaxLength(5);
    editMegaTriToLiteViz->setAlignment(Qt::AlignCenter);
    auto* aboveLabel = new QLabel(tr("or when the model has above"), groupBox_2);
    aboveLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rendering->addWidget(new QLabel(tr("Switch to faster navigation mode when FPS is below"), groupBox_2), 0, 0);
    rendering->addWidget(editFPS, 0, 1);
    rendering->addWidget(sliderFPS, 0, 2);
    rendering->addWidget(aboveLabel, 1, 0);
    rendering->addWidget(editMegaTriToLiteViz, 1, 1);
    rendering->addWidget(new QLabel(tr("million triangles"), groupBox_2), 1, 2);
    rendering->setColumnStretch(3, 1);
    layout->addWidget(groupBox_2);

    layout->addStretch(1);
    pushButtonReset = addResetButton(this, layout);

    // The slider slots first: the ranges below move the sliders, and every
    // move shows in its edit.
    const std::pair<QSlider*, void (WDisplay::*)(int)> sliders[] = {
        {sliderVertexSize, &WDisplay::on_sliderVertexSize_valueChanged},
        {sliderEdgeWidth, &WDisplay::on_sliderEdgeWidth_valueChanged},
        {sliderBoundaryWidth, &WDisplay::on_sliderBoundaryWidth_valueChanged},
        {sliderSelectionWidth, &WDisplay::on_sliderSelectionWidth_valueChanged},
        {sliderFPS, &WDisplay::on_sliderFPS_valueChanged},
    };
    // Each pair names a slider and the member function that shows its value. A new slider needs an
    // entry here, or its edit will not follow it.
    for (const auto& [slider, slot] : sliders)
        connect(slider, &QSlider::valueChanged, this, slot);
    setRangeOf(sliderVertexSize, "vertexSize");
    setRangeOf(sliderEdgeWidth, "edgeWidth");
    setRangeOf(sliderBoundaryWidth, "boundaryWidth");
    setRangeOf(sliderSelectionWidth, "selectionWidth");
    setRangeOf(sliderFPS, "fpsToFast");

    const std::pair<QToolButton*, void (WDisplay::*)()> colorButtons[] = {
        {buttonVertexColor, &WDisplay::on_buttonVertexColor_triggered},
        {buttonEdgeColor, &WDisplay::on_buttonEdgeColor_triggered},
        {buttonFaceColor, &WDisplay::on_buttonFaceColor_triggered},
        {buttonBackColor, &WDisplay::on_buttonBackColor_triggered},
        {buttonSelectionColor, &WDisplay::on_buttonSelectionColor_triggered},
    };
    // Clicking a tool button triggers its default action, and the button then emits triggered with
    // that action. The slots take no argument, which Qt allows, since each one already knows its
    // color slot.
    for (const auto& [button, slot] : colorButtons)
        connect(button, &QToolButton::triggered, this, slot);
    connect(pushButtonReset, &QPushButton::clicked, this, &WDisplay::on_pushButtonReset_clicked);

    // The order is the meaning: indexes 0, 1 and 2 are what the record's iconSize holds and what
    // scaledIconSize() is given.
    cbIconSize->addItems({tr("Small"), tr("Medium"), tr("Large")});
    // Connected after the items are added, so the automatic move to index 0 does not call the
    // slot.
    connect(cbIconSize, &QComboBox::currentIndexChanged, this, &WDisplay::on_cbIconSize_valueChanged);
    toolButton->setIcon(QIcon(QStringLiteral(":/pic/Save.png")));
    // Called directly to size the preview from the record. If the stored size is 0, load() selects
    // the index that is already current, no signal is emitted, and the preview would otherwise
    // stay at its default size.
    on_cbIconSize_valueChanged(display_->iconSize);

    const OptionRange megaTri = displayRange("megaTriToLiteViz");
    setTip(editMegaTriToLiteViz, tr("Valid range is 0.1 to %1").arg(formatThreshold(float(megaTri.high))));
    // A validator can leave unfinished text, such as an empty edit, in place. apply() therefore
    // parses the text and checks the limits once more.
    editMegaTriToLiteViz->setValidator(makeValidator(this, megaTri.low, megaTri.high, 4));
}

QToolButton* WDisplay::makeColorButton(QWidget* parent, const char* name, ColorSlot slot)
{
    auto* button = makeChild<QToolButton>(parent, name);
    // The action is a child of the button and is deleted with it. As the default action it lends
    // the button its icon, so a later setIcon() on the action repaints the button too.
    auto* action = new QAction(QIcon(swatch_), QStringLiteral("..."), button);
    button->setDefaultAction(action);
    colorActions_[slot] = action;
    // Keeps the recorded color equal to the black swatch just shown, until load() or the color
    // dialog sets another.
    colors_[slot] = Qt::black;
    return button;
}

void WDisplay::setPageColor(ColorSlot slot, const QColor& color)
{
    // The color kept here is what apply() stores; the icon is for display and is not read back.
    colors_[slot] = color;
    // Refilling the shared pixmap leaves the other buttons alone: their icons hold implicitly
    // shared copies, and fill() detaches from those before painting.
    swatch_.fill(color);
    colorActions_[slot]->setIcon(QIcon(swatch_));
}

void WDisplay::pickColor(ColorSlot slot)
{
    // Opens with the page's current color, which may be an earlier choice not yet stored.
    // Cancelling returns an invalid color, and the slot then keeps what it had.
    const QColor chosen = QColorDialog::getColor(colors_[slot], this, QString(), QColorDialog::DontUseNativeDialog);
    if (chosen.isValid())
        setPageColor(slot, chosen);
}

void WDisplay::load() { load(*display_); }

void WDisplay::load(const DisplayOptions& block)
{
    // setValue() limits the number to the slider's range, so the constructor must have set the
    // ranges first. A value outside its range is shown, and later stored, as the nearest limit.
    // The edits get their text through the valueChanged slots.
    sliderVertexSize->setValue(block.vertexSize);
    sliderEdgeWidth->setValue(block.edgeWidth);
    sliderBoundaryWidth->setValue(block.boundaryWidth);
    sliderSelectionWidth->setValue(block.selectionWidth);
    sliderFPS->setValue(block.fpsToFast);
    // One decimal is shown, and apply() reads this text back, so 1.26 appears as 1.3 and is stored
    // as 1.3 after OK.
    editMegaTriToLiteViz->setText(QString::number(double(block.megaTriToLiteViz), 'f', 1));
    // Sets both the remembered color and the icon, so a color picked earlier on the page is
    // replaced along with its swatch.
    setPageColor(VertexColor, colorOf(block.vertexColor));
    setPageColor(EdgeColor, colorOf(block.edgeColor));
    setPageColor(FaceColor, colorOf(block.faceColor));
    setPageColor(BackColor, colorOf(block.backColor));
    setPageColor(SelectionColor, colorOf(block.selectionColor));
    // If this changes the index, the connected slot resizes the preview button as well.
    cbIconSize->setCurrentIndex(block.iconSize);
}

void WDisplay::apply()
{
    DisplayOptions& block = *display_;
    block.vertexSize = sliderVertexSize->value();
    block.edgeWidth = sliderEdgeWidth->value();
    // The field is one byte, and the cast keeps just the low eight bits: 256 would become 0. The
    // slider's range has to end at 255 or lower, and the same holds for the FPS value below.
    block.boundaryWidth = std::uint8_t(sliderBoundaryWidth->value());
    block.selectionWidth = sliderSelectionWidth->value();
    block.fpsToFast = std::uint8_t(sliderFPS->value());
    float megaTri = 0.0f;
    // A text that does not parse leaves the stored number unchanged. One that parses is limited to
    // the range: with a bottom of 0.1, both 0 and -1 are stored as 0.1.
    if (parseFloat(editMegaTriToLiteViz->text(), megaTri)) {
        const OptionRange range = displayRange("megaTriToLiteViz");
        // The limits are turned into floats before comparing, so the number compared with is
        // exactly the one that would be stored.
        const float bottom = float(range.low), top = float(range.high);
        // "Not above the bottom" also catches NaN.
        if (!(megaTri > bottom))
            megaTri = bottom;
        else if (megaTri >= top)
            megaTri = top;
        block.megaTriToLiteViz = megaTri;
    }
    // Colors come from the page's array, which covers both those loaded and those picked since.
    storeColor(colors_[VertexColor], block.vertexColor);
    storeColor(colors_[EdgeColor], block.edgeColor);
    storeColor(colors_[FaceColor], block.faceColor);
    storeColor(colors_[BackColor], block.backColor);
    storeColor(colors_[SelectionColor], block.selectionColor);
    // The combo index is stored as it is, matching the order in which the sizes were added.
    block.iconSize = std::uint8_t(cbIconSize->currentIndex());
}

// arg() returns a new string and leaves valueFormat_ with its placeholder, so all five slider
// slots can share the one format.
void WDisplay::on_sliderVertexSize_valueChanged(int value) { editVertexSize->setText(valueFormat_.arg(value)); }
void WDisplay::on_sliderEdgeWidth_valueChanged(int value) { editEdgeWidth->setText(valueFormat_.arg(value)); }
void WDisplay::on_sliderBoundaryWidth_valueChanged(int value) { editBoundaryWidth->setText(valueFormat_.arg(value)); }
void WDisplay::on_sliderSelectionWidth_valueChanged(int value) { editSelectionWidth->setText(valueFormat_.arg(value)); }
void WDisplay::on_sliderFPS_valueChanged(int value) { editFPS->setText(valueFormat_.arg(value)); }

// The choice goes to the page's color array and swatch, so cancelling the preferences dialog still
// drops it.
void WDisplay::on_buttonVertexColor_triggered() { pickColor(VertexColor); }
void WDisplay::on_buttonEdgeColor_triggered() { pickColor(EdgeColor); }
void WDisplay::on_buttonFaceColor_triggered() { pickColor(FaceColor); }
void WDisplay::on_buttonBackColor_triggered() { pickColor(BackColor); }
void WDisplay::on_buttonSelectionColor_triggered() { pickColor(SelectionColor); }

// Fills the page from a temporary default block. The sliders, the combo box and the colors change
// through the same path as a normal load, and display_ is left alone until apply().
void WDisplay::on_pushButtonReset_clicked() { load(DisplayOptions()); }

void WDisplay::on_cbIconSize_valueChanged(int index)
{
    // The cast folds two checks into one: -1, which a combo box reports for no selection, becomes
    // a huge unsigned number and is rejected together with 3 and above.
    if (unsigned(index) > 2)
        return;
    // The edge length is worked out for this widget, and one number serves as both width and
    // height because the icons are square.
    const int edge = scaledIconSize(this, index);
    toolButton->setIconSize(QSize(edge, edge));
    toolButton->update();
}
