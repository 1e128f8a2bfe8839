/*
 * Moves a mesh along its simplification hierarchy and edits the tolerance used when a hierarchy is
 * built. Sliders, step buttons and typed counts become one pending request, a step or a face
 * count; a short timer merges quick changes and starts a worker task once the worker is free.
 * After the task the panel emits meshChanged, which brings its labels up to date. The sliders and
 * fields are also written by the panel itself, so trackMainSlider_, trackErrorEdit_ and moving_
 * tell those changes from the user's. onHierarchyBuilt has to run before moves have any effect,
 * and reset returns the panel to the state without a hierarchy.
 */
#include "panels/WSimplifierHistory.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpacerItem>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "document/Document.h"
#include "document/MainWindowUi.h"
#include "document/Options.h"
#include "document/UiMetric.h"
#include "document/Units.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "model/Scene.h"
#include "panels/EngineServices.h"
#include "panels/ProgressWait.h"
#include "panels/TextNumbers.h"
#include "panels/Workspace.h"
#include "runtime/JobWorker.h"
#include "runtime/ProgressRecord.h"
#include "session/Tasks.h"

namespace {

// Serves as both a delay and a retry period: each new slider value restarts it, so a quick drag
// ends in one move, and while the worker is busy the running timer tries again at this interval.
constexpr int kMoveTimerMs = 50;
// Moves show the progress dialog only after this many seconds.
constexpr double kMoveDialogDelay = 1.0;

// QString::number ignores the user's locale and writes a dot, which matches the C locale given to
// the validators.
QString formatFixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Sets a flag for one scope and restores its value afterwards.
class FlagScope {
public:
    // saved_ is read before the body overwrites the flag, so nested scopes on one flag unwind to
    // the outer scope's value and not simply to true.
    FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = saved_; }
    // A copy would restore the flag a second time, possibly after someone else had changed it.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // Held by reference, so the flag has to outlive the scope; here the flags are members of the
    // panel.
    bool& flag_;
    bool saved_;
};

// A null icon is for buttons that later get a default action, which brings its own icon, text and
// tool tip.
QToolButton* makeButton(QWidget* parent, const char* name, const char* icon, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    if (icon != nullptr)
        button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setToolTip(toolTip);
    return button;
}

QSlider* makeSlider(QWidget* parent, const char* name, const QString& toolTip)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setToolTip(toolTip);
    slider->setMinimumWidth(121);
    // Step 0, full detail, at the right end.
    slider->setInvertedAppearance(true);
    // The mirrored appearance alone would leave the wheel and keys moving against the picture;
    // inverting the controls makes them agree with it.
    slider->setInvertedControls(true);
    return slider;
}

// An empty alignment keeps QLabel's default; otherwise vertical centring is added to the
// horizontal flag passed in.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (alignment)
        label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QFrame* makeLine(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

// Returns the first of the 19 table entries that is at least the wanted size, so a size between
// two entries goes to the later one. Negative sizes count as 0, and index 18 is the fallback when
// no entry is large enough.
int viewportIndexFor(std::int32_t viewport)
{
    const std::int32_t wanted = std::clamp(viewport, 0, 4096);
    for (int i = 0; i < 19; ++i)
        if (kViewportSizes[i] >= wanted)
            return i;
    return 18;
}

// ---- construction ------------------------------------------------------------------------

WSimplifierHistory::WSimplifierHistory(QWidget* parent, Workspace* workspace, EngineServices* services,
                                       SimplificationOptions* settings)
    : QWidget(parent), workspace_(workspace), services_(services), settings_(settings)
{
    // The combos' slots run while the combos are filled and selected below
    // and overwrite the record: keep it aside.
    const SimplificationOptions saved = *settings_;
    const QLocale c = QLocale::c();
    // Typed numbers are checked with a decimal dot, the form in which the panel writes its own
    // numbers, whatever the system locale is.
    pixelValidator_.setLocale(c);
    unitValidator_.setLocale(c);
    unitValidator_.setNotation(QDoubleValidator::StandardNotation);

    // The widgets have to exist before connectForm can connect them, and nothing set while
    // building runs one of the panel's slots.
    buildForm();
    connectForm();

    const int s4 = scaledByIconMetric(4), s6 = scaledByIconMetric(6);
    verticalLayoutTop->setSpacing(s4);
    verticalLayoutTop->setContentsMargins(s6, s6, s6, s6);
    verticalLayoutSliders->setSpacing(s4);
    gridLayoutDetails->setHorizontalSpacing(s4);
    gridLayoutDetails->setVerticalSpacing(s4);

    // The buttons mirror the main window's actions, including their enabled state, so
    // applyBuildRule only has to enable actionSimplify for the button to follow. Without a main
    // window they keep the text "...".
    if (MainWindowUi* ui = workspace_->ui) {
        toolButtonSimplify->setDefaultAction(ui->actionSimplify);
        toolButtonFixVertices->setDefaultAction(ui->actionFixVertices);
        toolButtonUpdateNormals->setDefaultAction(ui->actionComputeNormals);
        toolButtonAutoNormalUpdate->setDefaultAction(ui->actionAutoUpdateNormals);
    }

    // Field widths are counted in digits of the field's own font, so they follow font and scaling
    // changes.
    const int digit = QFontMetrics(editFaces->font()).horizontalAdvance(QLatin1Char('0'));
    editFaces->setFixedWidth(12 * digit);
    cbError->setFixedWidth(12 * digit);
    editPercent->setFixedWidth(7 * digit);
    // The bound only keeps the text within int and the field's ten characters; the model's real
    // face count is checked in on_editFaces_editingFinished.
    auto* facesValidator = new QIntValidator(0, 2000000000, editFaces);
    facesValidator->setLocale(c);
    editFaces->setValidator(facesValidator);
    auto* percentValidator = new QDoubleValidator(0.0, 100.0, 3, editPercent);
    percentValidator->setLocale(c);
    percentValidator->setNotation(QDoubleValidator::StandardNotation);
    editPercent->setValidator(percentValidator);

    cbViewport->hide();
    labelViewport->hide();
    labelExtent->hide();
    cbError->setEditable(true);

    // Pixels take index 0 and the unit codes from 1 follow in order, so the combo index is itself
    // the errorType value. Adding this first item selects it and runs the slot;
    // cbSimplificationType is still empty, its index -1 counts as tolerance mode, and so the pixel
    // presets are filled here.
    cbErrorType->addItem(tr("pixels"));
    for (std::int32_t code = 1; code <= units::kLast; ++code)
        cbErrorType->addItem(units::unitDisplay(code));
    // Added in table order, so the combo index can be used directly as an index into
    // kViewportSizes.
    for (const std::int32_t size : kViewportSizes)
        cbViewport->addItem(QStringLiteral("%1 x %1").arg(size));
    // The order matters: index 0 is stored as type 0 and read by isToleranceMode as "no
    // tolerance", index 1 as tolerance mode.
    cbSimplificationType->addItem(tr("Entire Hierarchy"));
    cbSimplificationType->addItem(tr("Hierarchy with Tolerance"));
    cbSimplificationType->adjustSize();
    cbSimplificationType->setFixedWidth(cbSimplificationType->sizeHint().width() - 2);

    reset();
    // Moves stay off until a hierarchy exists; the two count fields are made read-only for the
    // same reason.
    setMoveControlsEnabled(false);
    editFaces->setReadOnly(true);
    editPercent->setReadOnly(true);

    // From here on a change of the simplification type refits the height itself, because it shows
    // or hides the tolerance row.
    fitHeight_ = true;
    fitHeight();
    labelExtent->setText(QStringLiteral("0"));

    // Tolerance mode while the error type is selected, so that its slot
    // fills the presets; then the record as it was loaded.
    cbSimplificationType->setCurrentIndex(1);
    *settings_ = saved;
    // If this changes the index, the slot writes the table's size back into the record, so a
    // loaded size between two entries is replaced by the entry chosen for it.
    cbViewport->setCurrentIndex(viewportIndexFor(settings_->viewport));
    cbErrorType->setCurrentIndex(std::clamp(settings_->errorType, 0, units::kLast));
    cbSimplificationType->setCurrentIndex(std::clamp(settings_->type, 0, 1));
    // Selecting an index that is already current runs no slot. If the loaded error type is pixels,
    // nothing else would write the restored tolerance into the field.
    showTolerance();
}

WSimplifierHistory::~WSimplifierHistory() { killMoveTimer(); }

// Creates the widgets with the panel as parent and nests the layouts. Sub-layouts are created
// without a parent and get their owner when they are added to an outer layout.
void WSimplifierHistory::buildForm()
{
    setObjectName(QStringLiteral("history"));
    setWindowTitle(QStringLiteral("WSimplifierHistory"));
    resize(364, 211);

    verticalLayoutTop = new QVBoxLayout(this);
    verticalLayoutTop->setObjectName(QStringLiteral("verticalLayoutTop"));

    horizontalLayoutToolbar = new QHBoxLayout();
    horizontalLayoutToolbar->setObjectName(QStringLiteral("horizontalLayoutToolbar"));
    toolButtonSimplify = makeButton(this, "toolButtonSimplify", nullptr, QString());
    toolButtonSimplify->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cbSimplificationType = new QComboBox(this);
    cbSimplificationType->setObjectName(QStringLiteral("cbSimplificationType"));
    toolButtonFixVertices = makeButton(this, "toolButtonFixVertices", nullptr, QString());
    toolButtonUpdateNormals = makeButton(this, "toolButtonUpdateNormals", nullptr, QString());
    toolButtonUpdateNormals->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolButtonAutoNormalUpdate = makeButton(this, "toolButtonAutoNormalUpdate", nullptr, QString());
    for (QToolButton* button :
         {toolButtonSimplify, toolButtonFixVertices, toolButtonUpdateNormals, toolButtonAutoNormalUpdate})
        button->setText(QStringLiteral("..."));
    horizontalLayoutToolbar->addWidget(toolButtonSimplify);
    horizontalLayoutToolbar->addWidget(cbSimplificationType);
    horizontalLayoutToolbar->addWidget(toolButtonFixVertices);
    horizontalLayoutToolbar->addWidget(toolButtonUpdateNormals);
    horizontalLayoutToolbar->addWidget(toolButtonAutoNormalUpdate);
    horizontalLayoutToolbar->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayoutTop->addLayout(horizontalLayoutToolbar);

    line_2 = makeLine(this, "line_2");
    verticalLayoutTop->addWidget(line_2);

    verticalLayoutSliders = new QVBoxLayout();
    verticalLayoutSliders->setObjectName(QStringLiteral("verticalLayoutSliders"));
    horizontalLayoutHighSlider = new QHBoxLayout();
    horizontalLayoutHighSlider->setObjectName(QStringLiteral("horizontalLayoutHighSlider"));
    lowestResolutionButton = makeButton(this, "lowestResolutionButton", "://pic/HiLowest.png", tr("Lowest Resolution"));
    mainSlider = makeSlider(this, "mainSlider", tr("Entire Hierarchy"));
    fullResolutionButton = makeButton(this, "fullResolutionButton", "://pic/HiFull.png", tr("Full Resolution"));
    horizontalLayoutHighSlider->addWidget(lowestResolutionButton);
    horizontalLayoutHighSlider->addWidget(mainSlider);
    horizontalLayoutHighSlider->addWidget(fullResolutionButton);
    verticalLayoutSliders->addLayout(horizontalLayoutHighSlider);

    horizontalLayoutZoomArea = new QHBoxLayout();
    horizontalLayoutZoomArea->setObjectName(QStringLiteral("horizontalLayoutZoomArea"));
    zoomInButton = makeButton(this, "zoomInButton", "://pic/HiZoomIn.png", tr("Lower Slider Zoom In"));
    zoomOutButton = makeButton(this, "zoomOutButton", "://pic/HiZoomOut.png", tr("Lower Slider Zoom Out"));
    horizontalLayoutZoomArea->addWidget(zoomInButton);
    horizontalLayoutZoomArea->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayoutZoomArea->addWidget(zoomOutButton);
    verticalLayoutSliders->addLayout(horizontalLayoutZoomArea);

    horizontalLayoutLowSlider = new QHBoxLayout();
    horizontalLayoutLowSlider->setObjectName(QStringLiteral("horizontalLayoutLowSlider"));
    decimationStepButton = makeButton(this, "decimationStepButton", "://pic/HiStepL.png", tr("Decimation Step"));
    // While held, the button keeps emitting clicked, also during a move's wait;
    // on_mainSlider_valueChanged then keeps the newest step for later.
    decimationStepButton->setAutoRepeat(true);
    windowSlider = makeSlider(this, "windowSlider", tr("Fine Tuning"));
    refinementStepButton = makeButton(this, "refinementStepButton", "://pic/HiStepR.png", tr("Refinement Step"));
    refinementStepButton->setAutoRepeat(true);
    horizontalLayoutLowSlider->addWidget(decimationStepButton);
    horizontalLayoutLowSlider->addWidget(windowSlider);
    horizontalLayoutLowSlider->addWidget(refinementStepButton);
    verticalLayoutSliders->addLayout(horizontalLayoutLowSlider);
    verticalLayoutTop->addLayout(verticalLayoutSliders);

    line = makeLine(this, "line");
    verticalLayoutTop->addWidget(line);

    horizontalLayoutDetails = new QHBoxLayout();
    horizontalLayoutDetails->setObjectName(QStringLiteral("horizontalLayoutDetails"));
    gridLayoutDetails = new QGridLayout();
    gridLayoutDetails->setObjectName(QStringLiteral("gridLayoutDetails"));
    labelFaces = makeLabel(this, "labelFaces", tr("Faces:"));
    editFaces = new QLineEdit(this);
    editFaces->setObjectName(QStringLiteral("editFaces"));
    // Ten characters are just enough for the validator's upper bound, 2000000000.
    editFaces->setMaxLength(10);
    editFaces->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label = makeLabel(this, "label", QStringLiteral("%:"));
    editPercent = new QLineEdit(this);
    editPercent->setObjectName(QStringLiteral("editPercent"));
    // Room for every "%.3g" of 0 to 100 ("0.000123", "1.23e-05"): a cut
    // text would differ from the one written and move the model when the
    // field is left.
    editPercent->setMaxLength(8);
    editPercent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelTotal = makeLabel(this, "labelTotal", tr("Total:"), Qt::AlignRight);
    labelTotalFaces = makeLabel(this, "labelTotalFaces", QString(), Qt::AlignLeft);
    gridLayoutDetails->addWidget(labelFaces, 0, 0);
    gridLayoutDetails->addWidget(editFaces, 0, 1);
    gridLayoutDetails->addWidget(label, 0, 2);
    gridLayoutDetails->addWidget(editPercent, 0, 3);
    gridLayoutDetails->addWidget(labelTotal, 0, 4);
    gridLayoutDetails->addWidget(labelTotalFaces, 0, 5);
    labelError = makeLabel(this, "labelError", tr("Tolerance:"));
    cbError = new QComboBox(this);
    cbError->setObjectName(QStringLiteral("cbError"));
    cbErrorType = new QComboBox(this);
    cbErrorType->setObjectName(QStringLiteral("cbErrorType"));
    labelViewport = makeLabel(this, "labelViewport", tr("Viewport:"), Qt::AlignRight);
    // The viewport combo and the extent label share one grid cell; the settings slots show the
    // combo for pixels and the label for length units.
    verticalLayoutViewport = new QVBoxLayout();
    verticalLayoutViewport->setObjectName(QStringLiteral("verticalLayoutViewport"));
    cbViewport = new QComboBox(this);
    cbViewport->setObjectName(QStringLiteral("cbViewport"));
    labelExtent = makeLabel(this, "labelExtent", QString());
    verticalLayoutViewport->addWidget(cbViewport);
    verticalLayoutViewport->addWidget(labelExtent);
    gridLayoutDetails->addWidget(labelError, 1, 0);
    gridLayoutDetails->addWidget(cbError, 1, 1);
    gridLayoutDetails->addWidget(cbErrorType, 1, 2, 1, 2);
    gridLayoutDetails->addWidget(labelViewport, 1, 4);
    gridLayoutDetails->addLayout(verticalLayoutViewport, 1, 5);
    horizontalLayoutDetails->addLayout(gridLayoutDetails);
    horizontalLayoutDetails->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayoutTop->addLayout(horizontalLayoutDetails);
    verticalLayoutTop->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QWidget* order[] = {toolButtonSimplify,
                        toolButtonFixVertices,
                        toolButtonUpdateNormals,
                        toolButtonAutoNormalUpdate,
                        lowestResolutionButton,
                        mainSlider,
                        fullResolutionButton,
                        zoomInButton,
                        zoomOutButton,
                        decimationStepButton,
                        windowSlider,
                        refinementStepButton,
                        editFaces,
                        editPercent,
                        cbError,
                        cbErrorType};
    // setTabOrder links a widget to its predecessor, so the loop starts at the second entry. A
    // widget added to the form needs its place in the array to be reached in visual order.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void WSimplifierHistory::connectForm()
{
    // A line edit whose validator rejects the text does not emit editingFinished, so the two slots
    // connected below would never hear of it; the event filter handles that case.
    editFaces->installEventFilter(this);
    editPercent->installEventFilter(this);
    connect(editPercent, &QLineEdit::editingFinished, this, &WSimplifierHistory::on_editPercent_editingFinished);
    connect(editFaces, &QLineEdit::editingFinished, this, &WSimplifierHistory::on_editFaces_editingFinished);
    connect(windowSlider, &QSlider::sliderReleased, this, &WSimplifierHistory::on_windowSlider_sliderReleased);
    connect(windowSlider, &QSlider::sliderPressed, this, &WSimplifierHistory::on_windowSlider_sliderPressed);
    connect(windowSlider, &QSlider::valueChanged, this, &WSimplifierHistory::on_windowSlider_valueChanged);
    connect(zoomInButton, &QToolButton::clicked, this, &WSimplifierHistory::on_zoomInButton_clicked);
    connect(zoomOutButton, &QToolButton::clicked, this, &WSimplifierHistory::on_zoomOutButton_clicked);
    connect(mainSlider, &QSlider::valueChanged, this, &WSimplifierHistory::on_mainSlider_valueChanged);
    connect(refinementStepButton, &QToolButton::clicked, this, &WSimplifierHistory::on_refinementStepButton_clicked);
    connect(decimationStepButton, &QToolButton::clicked, this, &WSimplifierHistory::on_decimationStepButton_clicked);
    connect(fullResolutionButton, &QToolButton::clicked, this, &WSimplifierHistory::on_fullResolutionButton_clicked);
    connect(lowestResolutionButton, &QToolButton::clicked, this,
            &WSimplifierHistory::on_lowestResolutionButton_clicked);
    connect(cbSimplificationType, &QComboBox::currentIndexChanged, this,
            &WSimplifierHistory::on_cbSimplificationType_currentIndexChanged);
    connect(cbErrorType, &QComboBox::currentIndexChanged, this,
            &WSimplifierHistory::on_cbErrorType_currentIndexChanged);
    connect(cbViewport, &QComboBox::currentIndexChanged, this, &WSimplifierHistory::on_cbViewport_currentIndexChanged);
    // editTextChanged also fires when the panel itself writes the field or refills the presets,
    // which is why the slot checks trackErrorEdit_.
    connect(cbError, &QComboBox::editTextChanged, this, &WSimplifierHistory::on_cbError_editTextChanged);
}

// ---- state ---------------------------------------------------------------------------------

void WSimplifierHistory::setMoveControlsEnabled(bool on)
{
    // The casts give the list one element type; the controls have two different widget classes,
    // from which no common type could be deduced.
    for (QWidget* control : {static_cast<QWidget*>(mainSlider), static_cast<QWidget*>(windowSlider),
                             static_cast<QWidget*>(lowestResolutionButton), static_cast<QWidget*>(fullResolutionButton),
                             static_cast<QWidget*>(decimationStepButton), static_cast<QWidget*>(refinementStepButton),
                             static_cast<QWidget*>(zoomInButton), static_cast<QWidget*>(zoomOutButton)})
        control->setEnabled(on);
}

// Drops the hierarchy and any pending move and shows zeros. It can be called repeatedly, and with
// no hierarchy present.
void WSimplifierHistory::reset()
{
    // Cleared before the sliders are touched: their value slots return at once without a
    // hierarchy, so the changes below cannot queue a move.
    hierarchy_ = nullptr;
    killMoveTimer();
    pendingStep_ = -1;
    pendingFaces_ = -1;
    {
        FlagScope quiet(trackMainSlider_, false);
        mainSlider->setRange(0, 1);
        mainSlider->setValue(0);
        windowSlider->setRange(0, 1);
        windowSlider->setValue(0);
    }
    editFaces->setText(QStringLiteral("0"));
    editPercent->setText(QStringLiteral("0"));
    percentText_ = QStringLiteral("0");
    labelTotalFaces->setText(QStringLiteral("0"));
    // With no mesh state left to measure, the field goes back from the measured error to the
    // tolerance the user stored.
    showsStoredTolerance_ = true;
    showTolerance();
    // Repaints so that the zoom lines of the dropped hierarchy disappear; paintEvent draws none
    // without a hierarchy.
    update();
}

// Shows the face count of the new model and records its size, on which the pixel tolerance
// depends. With no engine or no faces the panel is reset and disabled first, then still writes the
// zero count and the extent.
void WSimplifierHistory::onModelChanged()
{
    MeshEngine* engine = services_->document()->engine.get();
    const std::uint32_t total = engine != nullptr ? engine->faceCount() : 0;
    if (total == 0) {
        reset();
        setControlsEnabled(false);
    }
    labelTotalFaces->setText(QString::number(total));
    editFaces->setText(QString::number(total));
    const Scene* scene = workspace_->scene;
    const float radius = scene != nullptr && scene->models != nullptr ? scene->models->bounds.radius : 0.0f;
    // The extent is the diameter of the bounding sphere: a radius of 1.5 is shown as 3.000.
    // Without a scene or model it is 0, which refreshLabels checks before dividing.
    modelExtent_ = 2.0f * radius;
    const std::int32_t unitsCode = scene != nullptr ? scene->workingUnits : units::kNone;
    labelExtent->setText(
        QStringLiteral("%1 %2").arg(formatFixed(double(modelExtent_), 3), units::unitSymbol(unitsCode)));
}

void WSimplifierHistory::onMeshChanged() { refreshLabels(); }

// Disabling also resets the panel and so forgets the hierarchy. Enabling only unlocks the
// controls; ranges and values come from onHierarchyBuilt.
void WSimplifierHistory::setControlsEnabled(bool on)
{
    if (!on)
        reset();
    setMoveControlsEnabled(on);
    editFaces->setReadOnly(!on);
    editPercent->setReadOnly(!on);
}

// Takes over the engine's new hierarchy, fits both sliders to its step count and places them at
// its current step. A missing or empty hierarchy leaves the panel reset and disabled.
void WSimplifierHistory::onHierarchyBuilt()
{
    MeshEngine* engine = services_->document()->engine.get();
    hierarchy_ = engine != nullptr ? engine->hierarchy() : nullptr;
    const std::uint32_t n = hierarchy_ != nullptr ? hierarchy_->stepCount() : 0;
    if (n == 0) {
        reset();
        setControlsEnabled(false);
        return;
    }
    {
        FlagScope quiet(trackMainSlider_, false);
        mainSlider->setValue(0);
        mainSlider->setRange(0, int(n));
        mainSlider->setValue(int(hierarchy_->currentStep()));
    }
    // Half the width of the lower slider's window: a sixteenth of the steps, at least 24, but no
    // more than there are. 10000 steps give 625, 100 steps give 24 and 10 steps give 10.
    zoomWidth_ = std::min(std::max(int(n / 16), 24), int(n));
    refreshLabels();
    updateWindowSlider();
    update();
    // Nothing scheduled before the build applies to the new hierarchy.
    killMoveTimer();
    // Has to come after the slider changes above: while the worker is busy, the main slider's slot
    // queues a value even with trackMainSlider_ off.
    pendingStep_ = -1;
    pendingFaces_ = -1;
}

// An empty combo has index -1 and so counts as tolerance mode; the constructor meets this case
// while it fills cbErrorType.
bool WSimplifierHistory::isToleranceMode() const { return cbSimplificationType->currentIndex() != 0; }

// ---- labels --------------------------------------------------------------------------------

void WSimplifierHistory::refreshLabels()
{
    if (hierarchy_ == nullptr)
        return;
    const std::uint32_t current = hierarchy_->faceCount();
    const std::uint32_t full = hierarchy_->fullFaceCount();
    editFaces->setText(QString::number(current));
    labelTotalFaces->setText(QString::number(full));
    const double percent = full != 0 ? double(current) / double(full) * 100.0 : 0.0;
    // The exact text is kept so that leaving the field unchanged can be told from typing. 12345 of
    // 100000 faces is shown as 12.3, and reading that back would move the model to about 12300.
    percentText_ = QString::number(percent, 'g', 3);
    editPercent->setText(percentText_);
    if (!isToleranceMode())
        return;
    const float error = hierarchy_->currentError();
    // Written as a negated comparison so that NaN is turned away along with negative errors; the
    // field then keeps its text.
    if (!(error >= 0.0f))
        return;
    QString text;
    if (settings_->errorType == 0) {
        const int viewport = kViewportSizes[std::clamp(cbViewport->currentIndex(), 0, 18)];
        // The error in pixels when the model's extent fills the viewport.
        const double pixels = modelExtent_ > 0.0f ? double(viewport) / double(modelExtent_) * double(error) : 0.0;
        // For example, 1000 pixels across an extent of 2.0 turn an error of 0.01 into 5.00.
        text = formatFixed(pixels, 2);
    } else {
        const std::int32_t working = workspace_->scene != nullptr ? workspace_->scene->workingUnits : units::kNone;
        text = formatFixed(double(convertUnits(working, error, settings_->errorType)), 4);
    }
    {
        // The measured error is only displayed. With tracking on, the edit slot would store it as
        // the user's tolerance.
        FlagScope quiet(trackErrorEdit_, false);
        cbError->setEditText(text);
    }
    // The field now holds a measurement, so later changes of unit or viewport compute it again
    // instead of showing the stored tolerance.
    showsStoredTolerance_ = false;
}

// Centres a window of twice zoomWidth_ on the main slider's value and shifts it inward at the ends
// instead of cutting it. With 1000 steps and a width of 62, value 500 gives 438 to 562, value 30
// gives 0 to 124 and value 990 gives 876 to 1000.
void WSimplifierHistory::updateWindowSlider()
{
    // During a drag of the lower slider its range has to stay put, or the handle would shift under
    // the mouse; the release slot catches up.
    if (windowSliderDown_ || hierarchy_ == nullptr)
        return;
    const int n = int(hierarchy_->stepCount());
    const int v = mainSlider->value();
    const int w = zoomWidth_;
    int lo = v - w, hi = v + w;
    if (lo < 0) {
        lo = 0;
        hi = std::min(2 * w, n);
    } else if (hi > n) {
        hi = n;
        lo = std::max(n - 2 * w, 0);
    }
    // Kept for paintEvent, which draws the window's position under the main slider.
    windowLow_ = lo;
    windowHigh_ = hi;
    // The panel's own change: the lower slider's value slot must not feed
    // a clamped value back into the main slider.
    FlagScope quiet(trackMainSlider_, false);
    windowSlider->setRange(lo, hi);
    windowSlider->setValue(v);
}

// ---- tolerance ---------------------------------------------------------------------------------

void WSimplifierHistory::showTolerance()
{
    // A measured error in the field is left alone; only the user's own tolerance is written here.
    if (!showsStoredTolerance_)
        return;
    // The pixel and length tolerances are stored separately, so switching the error type does not
    // turn one number into the other.
    const float value = settings_->errorType == 0 ? settings_->pixelError : settings_->unitError;
    // With trackErrorEdit_ set, the edit slot stores the shown value back.
    cbError->setEditText(QString::number(double(value), 'g', 6));
}

void WSimplifierHistory::on_cbError_editTextChanged(const QString& text)
{
    if (!trackErrorEdit_)
        return;
    // Text without a leading number, such as an empty field, stores a tolerance of 0.
    double value = 0.0;
    if (!leadingNumber(text, value))
        value = 0.0;
    if (settings_->errorType != 0)
        settings_->unitError = float(value);
    else
        settings_->pixelError = float(value);
    // Whatever was shown before, the field now holds the user's value, and a change of error type
    // will show the stored tolerance again.
    showsStoredTolerance_ = true;
    applyBuildRule();
}

// Passes the tolerance to the engine as one length in the scene's working units, or switches the
// bound off when the entire hierarchy is wanted. Without an engine or its settings nothing
// happens.
void WSimplifierHistory::applyTolerance()
{
    MeshEngine* engine = services_->document()->engine.get();
    EngineSettings* engineSettings = engine != nullptr ? engine->settings() : nullptr;
    if (engineSettings == nullptr)
        return;
    if (!isToleranceMode()) {
        engineSettings->setErrorBound(false, 0.0f);
        return;
    }
    float bound;
    if (settings_->errorType == 0) {
        // The length in model units that spans pixelError pixels when the
        // model's extent fills the viewport.
        const int viewport = kViewportSizes[std::clamp(cbViewport->currentIndex(), 0, 18)];
        // The inverse of the conversion in refreshLabels: 1 pixel of 1000 across an extent of 2.0
        // gives a bound of 0.002.
        bound = modelExtent_ * settings_->pixelError / float(viewport);
    } else {
        const std::int32_t working = workspace_->scene != nullptr ? workspace_->scene->workingUnits : units::kNone;
        // Converts from the chosen unit to the working unit, the opposite direction to the display
        // in refreshLabels.
        bound = convertUnits(settings_->errorType, settings_->unitError, working);
    }
    engineSettings->setErrorBound(true, bound);
}

// Once a hierarchy exists, a changed setting makes the Simplify action available again so that it
// can be rebuilt. This method only enables the action and does not disable it.
void WSimplifierHistory::applyBuildRule()
{
    MainWindowUi* ui = workspace_->ui;
    if (hierarchy_ != nullptr && ui != nullptr && ui->actionSimplify != nullptr && !ui->actionSimplify->isEnabled())
        ui->actionSimplify->setEnabled(true);
}

void WSimplifierHistory::fitHeight()
{
    // The fixed height from the previous call has to be lifted first, or adjustSize could not
    // leave it. The new height comes from the layout's minimum, in which hidden widgets take no
    // room.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    adjustSize();
    setFixedHeight(minimumSizeHint().height());
}

// ---- settings ----------------------------------------------------------------------------------

void WSimplifierHistory::on_cbSimplificationType_currentIndexChanged(int index)
{
    settings_->type = index;
    const bool tolerance = index == 1;
    const bool pixels = settings_->errorType == 0;
    cbError->setVisible(tolerance);
    cbErrorType->setVisible(tolerance);
    labelError->setVisible(tolerance);
    // The label stays for both kinds of tolerance; on_cbErrorType_currentIndexChanged switches its
    // text between the viewport and the extent.
    labelViewport->setVisible(tolerance);
    cbViewport->setVisible(tolerance && pixels);
    labelExtent->setVisible(tolerance && !pixels);
    if (tolerance)
        cbError->setFocus();
    applyBuildRule();
    if (fitHeight_)
        fitHeight();
    // With a hierarchy present, entering tolerance mode thus shows the measured error of the
    // current step in place of the stored tolerance.
    refreshLabels();
}

void WSimplifierHistory::on_cbErrorType_currentIndexChanged(int index)
{
    // The choice is stored in either mode, but outside tolerance mode the presets are not
    // refilled.
    settings_->errorType = index;
    if (!isToleranceMode())
        return;
    {
        // clear() and the first added preset both change the edit text. With tracking on, the
        // first preset would replace the stored tolerance.
        FlagScope quiet(trackErrorEdit_, false);
        cbError->clear();
        const bool pixels = index == 0;
        static const char* const kPixelPresets[] = {"1", "2", "3", "4", "5", "7", "10"};
        static const char* const kUnitPresets[] = {"0.001", "0.002", "0.005", "0.01", "0.02",
                                                   "0.05",  "0.1",   "0.2",   "0.5",  "1"};
        if (pixels) {
            for (const char* preset : kPixelPresets)
                cbError->addItem(QString::fromLatin1(preset));
            cbError->setValidator(&pixelValidator_);
            labelViewport->setText(tr("Viewport:"));
        } else {
            for (const char* preset : kUnitPresets)
                cbError->addItem(QString::fromLatin1(preset));
            cbError->setValidator(&unitValidator_);
            labelViewport->setText(tr("Extent:"));
        }
        cbViewport->setVisible(pixels);
        labelExtent->setVisible(!pixels);
        // Refilling left a preset in the field, so the text is written again, either as the stored
        // tolerance or as the measured error in the new unit.
        if (showsStoredTolerance_)
            showTolerance();
        else
            refreshLabels();
    }
    // The scope above only restored the earlier value; this turns tracking on whatever that was,
    // so edits count from the first fill onwards.
    trackErrorEdit_ = true;
    applyBuildRule();
}

void WSimplifierHistory::on_cbViewport_currentIndexChanged(int index)
{
    // Combos report -1 when nothing is selected, which must not index the table.
    if (index < 0 || index > 18)
        return;
    settings_->viewport = kViewportSizes[index];
    {
        FlagScope quiet(trackErrorEdit_, false);
        // A measured error in pixels depends on the viewport and is computed again; a stored
        // tolerance is the user's number and stays as it is.
        if (!showsStoredTolerance_)
            refreshLabels();
    }
    applyBuildRule();
}

// ---- moves ---------------------------------------------------------------------------------------

void WSimplifierHistory::startMoveTimer()
{
    // Starting a second timer without this would lose the first one's id, and it could no longer
    // be stopped.
    killMoveTimer();
    timerId_ = startTimer(kMoveTimerMs);
}

void WSimplifierHistory::killMoveTimer()
{
    if (timerId_ != 0)
        killTimer(timerId_);
    // 0 means that no timer is running; other methods test for it before they start one.
    timerId_ = 0;
}

// moving_ covers more than the worker's run: it stays set while meshChanged is handled, when the
// worker may already be idle but the move is not finished.
bool WSimplifierHistory::workerFree() const { return !moving_ && services_->worker()->isIdle(); }

void WSimplifierHistory::on_mainSlider_valueChanged(int value)
{
    if (hierarchy_ == nullptr)
        return;
    if (moving_ || !services_->worker()->isIdle()) {
        // A change while a task runs (the step buttons repeat inside a
        // progress dialog): the model goes there once the worker is free.
        // The hierarchy is not read meanwhile.
        pendingStep_ = value;
        // The newest request wins. timerEvent looks at the face count first, so an old one left
        // here would override this step.
        pendingFaces_ = -1;
        // A running timer is not restarted here: its tick finds the newest pendingStep_, and while
        // the worker is busy it merely tries again.
        if (timerId_ == 0)
            timerId_ = startTimer(kMoveTimerMs);
        return;
    }
    // Comes after the busy check on purpose: a change during a move is queued although the flag is
    // off, while the panel's own changes are dropped here when the worker is idle.
    if (!trackMainSlider_)
        return;
    if (std::uint32_t(value) == hierarchy_->currentStep()) {
        // Back where the model is: a move still pending would take the model
        // away from the step the slider shows.
        killMoveTimer();
        pendingStep_ = -1;
        pendingFaces_ = -1;
        return;
    }
    // A new value restarts the delay, so the model moves once the slider has rested; a repeat of
    // the pending value lets the running delay continue.
    if (timerId_ != 0) {
        if (value == pendingStep_)
            return;
        killMoveTimer();
    }
    timerId_ = startTimer(kMoveTimerMs);
    pendingStep_ = value;
    pendingFaces_ = -1;
    if (!windowSliderDown_) {
        updateWindowSlider();
        update();
    }
}

// Carries out the pending request. A tick during a running task leaves the request and the timer
// as they are; otherwise the timer is stopped, so one request leads to one move.
void WSimplifierHistory::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId_) {
        QWidget::timerEvent(event);
        return;
    }
    if (hierarchy_ == nullptr || (pendingStep_ == -1 && pendingFaces_ == -1)) {
        killMoveTimer();
        pendingStep_ = -1;
        pendingFaces_ = -1;
        return;
    }
    if (!workerFree()) {
        // The timer can fire inside another command's wait (or this panel's
        // own): keep the request and try again on the next tick.
        ++deferredMoves_;
        return;
    }
    // Stopped before the task starts, because the wait handles events and the timer could
    // otherwise fire again inside it.
    killMoveTimer();
    if (pendingFaces_ != -1) {
        const auto faces = std::uint32_t(pendingFaces_);
        // Both requests are cleared before the move: a pendingStep_ found set afterwards is then
        // known to come from a slider change made during the wait.
        pendingFaces_ = -1;
        pendingStep_ = -1;
        if (faces != hierarchy_->faceCount())
            moveToFaceCount(faces);
        return;
    }
    const std::int32_t step = pendingStep_;
    pendingStep_ = -1;
    // The request may have been met in the meantime, for example by a move made while it was
    // waiting.
    if (std::uint32_t(step) == hierarchy_->currentStep())
        return;
    moveToStep(step);
}

double WSimplifierHistory::runMove(SessionTask& task)
{
    const double seconds = runWorkerTask(this, *services_->document(), task, kMoveDialogDelay);
    // A wait at least as long as the dialog's delay means that the dialog appeared. Lifting the
    // slider by code emits sliderReleased, whose slot clears windowSliderDown_ and centres the
    // window again.
    if (seconds >= kMoveDialogDelay && windowSliderDown_) {
        // The progress dialog took the mouse: the drag is over.
        windowSlider->setSliderDown(false);
    }
    return seconds;
}

void WSimplifierHistory::moveToStep(std::int32_t step)
{
    // From here to the end, slider changes are requests for a later move
    // (see on_mainSlider_valueChanged): the view's refresh after meshChanged
    // may wait for the view's preparation with a progress dialog too.
    FlagScope move(moving_, true);
    // Besides the sliders, this silences the count fields: one that loses focus to the progress
    // dialog would otherwise submit its text as a new face count.
    trackMainSlider_ = false;
    // Paired with resumePainting at the end, so a return added in between would leave painting
    // suspended.
    services_->suspendPainting();
    Document& document = *services_->document();
    MoveToStepTask task(document, std::uint32_t(step));
    runMove(task);
    // During a drag the window keeps its range, and the release slot centres it later.
    if (!windowSliderDown_) {
        updateWindowSlider();
        update();
    }
    // The labels first (onMeshChanged), then the view and the properties.
    emit document.events.meshChanged();
    trackMainSlider_ = true;
    services_->resumePainting();
}

// Unlike moveToStep, the slider does not yet show the target here, since the step is known only
// when the task is done; it is therefore set after the run.
void WSimplifierHistory::moveToFaceCount(std::uint32_t faces)
{
    FlagScope move(moving_, true);
    trackMainSlider_ = false;
    services_->suspendPainting();
    Document& document = *services_->document();
    MoveToFaceCountTask task(document, faces);
    runMove(task);
    {
        // A slider change made during the wait is still to come: the slider
        // shows where the model is going.
        const QSignalBlocker quiet(mainSlider);
        // The signals have to be blocked: moving_ is still set, so the slot would queue this value
        // as a new request even with trackMainSlider_ off. If the task ended at step 240 and
        // nothing is pending, the slider goes to 240.
        mainSlider->setValue(pendingStep_ != -1 ? pendingStep_ : int(hierarchy_->currentStep()));
    }
    updateWindowSlider();
    update();
    trackMainSlider_ = true;
    emit document.events.meshChanged();
    services_->resumePainting();
}

// Entry point for both count fields. The caller has already checked the count against the full
// face count.
void WSimplifierHistory::setFaceCount(std::uint32_t faces)
{
    if (hierarchy_ == nullptr)
        return;
    if (!workerFree()) {
        // Moved once the worker is free; the typed count stays in the field
        // until then.
        pendingFaces_ = faces;
        // At most one kind of request is pending, so the typed count replaces a step that was
        // still waiting.
        pendingStep_ = -1;
        ++deferredMoves_;
        startMoveTimer();
        return;
    }
    if (faces == hierarchy_->faceCount())
        return;
    // The typed count overrides a slider move that has not started yet.
    killMoveTimer();
    pendingStep_ = -1;
    pendingFaces_ = -1;
    moveToFaceCount(faces);
}

bool WSimplifierHistory::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Other widgets make the cast null, which matches neither field, so the pointer is not used in
    // that case.
    if ((edit == editFaces || edit == editPercent) && !edit->hasAcceptableInput()) {
        const bool leaves = event->type() == QEvent::FocusOut;
        bool confirms = false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            confirms = key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        // Puts the true values back before the field handles the event. Its text is then usually
        // acceptable and editingFinished may follow, but the count or percentage equals the
        // current one and no move results.
        if ((leaves || confirms) && trackMainSlider_)
            refreshLabels();
    }
    return QWidget::eventFilter(watched, event);
}

void WSimplifierHistory::on_editFaces_editingFinished()
{
    if (!trackMainSlider_ || hierarchy_ == nullptr)
        return;
    std::int64_t faces = 0;
    // Compared as 64-bit numbers before narrowing, so negative or oversized input is rejected and
    // not wrapped into a valid count.
    if (leadingInteger(editFaces->text(), faces) && faces >= 0 && faces <= std::int64_t(hierarchy_->fullFaceCount()))
        setFaceCount(std::uint32_t(faces));
    else
        refreshLabels();
}

void WSimplifierHistory::on_editPercent_editingFinished()
{
    if (!trackMainSlider_ || hierarchy_ == nullptr)
        return;
    // The shown percentage is rounded, so an untouched field must not be turned back into a face
    // count.
    if (editPercent->text() == percentText_)
        return;
    double percent = 0.0;
    // The fraction of a face is cut off: 12.5 percent of 1001 faces is 125.125 and asks for 125.
    if (leadingNumber(editPercent->text(), percent) && percent >= 0.0 && percent <= 100.0)
        setFaceCount(std::uint32_t(double(hierarchy_->fullFaceCount()) * (percent * 0.01)));
    else
        refreshLabels();
}

// Only sets the slider, as the other resolution buttons do; its value slot schedules the move and
// drops it if the model is already there.
void WSimplifierHistory::on_fullResolutionButton_clicked()
{
    if (hierarchy_ != nullptr)
        mainSlider->setValue(0);
}

void WSimplifierHistory::on_lowestResolutionButton_clicked()
{
    if (hierarchy_ != nullptr)
        mainSlider->setValue(int(hierarchy_->stepCount()));
}

void WSimplifierHistory::on_refinementStepButton_clicked()
{
    // Step 0 is full detail, so refining counts down and stops there.
    if (hierarchy_ != nullptr && mainSlider->value() != 0)
        mainSlider->setValue(mainSlider->value() - 1);
}

void WSimplifierHistory::on_decimationStepButton_clicked()
{
    if (hierarchy_ != nullptr && mainSlider->value() != mainSlider->maximum())
        mainSlider->setValue(mainSlider->value() + 1);
}

// ---- the lower slider ------------------------------------------------------------------------------

void WSimplifierHistory::on_windowSlider_sliderPressed() { windowSliderDown_ = true; }

void WSimplifierHistory::on_windowSlider_sliderReleased()
{
    // Has to be cleared first, because updateWindowSlider returns at once while the flag is set.
    windowSliderDown_ = false;
    if (hierarchy_ != nullptr) {
        updateWindowSlider();
        update();
    }
}

void WSimplifierHistory::on_windowSlider_valueChanged(int value)
{
    // Passes the value to the main slider, whose slot does the scheduling. A value already pending
    // on a running timer is not sent again.
    if (trackMainSlider_ && hierarchy_ != nullptr && (timerId_ == 0 || value != pendingStep_))
        mainSlider->setValue(value);
}

// Halves the window for finer control until the half width falls below 24: 625 goes through 312,
// 156, 78 and 39 to 19, where it stops.
void WSimplifierHistory::on_zoomInButton_clicked()
{
    if (hierarchy_ == nullptr || zoomWidth_ < 24)
        return;
    zoomWidth_ /= 2;
    updateWindowSlider();
    update();
}

void WSimplifierHistory::on_zoomOutButton_clicked()
{
    // Doubling is allowed up to a fifth of the steps: with 10000 steps the limit is 2000, so 625
    // becomes 1250, then 2500, and stops.
    if (hierarchy_ == nullptr || zoomWidth_ > int(hierarchy_->stepCount() / 5))
        return;
    zoomWidth_ *= 2;
    updateWindowSlider();
    update();
}

// ---- painting ----------------------------------------------------------------------------------------

void WSimplifierHistory::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // During a move the worker may be changing the hierarchy, so it is not read here.
    if (hierarchy_ == nullptr || moving_)
        return;
    const int n = int(hierarchy_->stepCount());
    // Also keeps the divisions by n below from dividing by zero.
    if (n == 0)
        return;
    // The pixel offsets below are sixteenths of the icon metric, so they grow with the interface
    // scale.
    const int s = uiIconMetric;
    const QRect slider = mainSlider->geometry();
    const int windowTop = windowSlider->geometry().top();
    const int left = slider.x() + 4 * s / 16;
    const int right = slider.x() + slider.width() - 5 * s / 16;
    const int span = right - left;
    const int bottom = slider.y() + slider.height();
    // Step 0 lies at the right end.
    const int xLow = left + span - int(double(windowLow_) * double(span) * (1.0 / double(n)));
    // The position is measured back from the right end. With 1000 steps, a span of 200 and a
    // window of 438 to 562, the low mark lies at left + 113 and the high mark at left + 88.
    const int xHigh = left + span - int(double(windowHigh_) * double(span) * (1.0 / double(n)));
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    // Two slanted lines spread the window out to the full width of the lower slider: its high end
    // goes to the left, its low end to the right, matching the mirrored sliders.
    painter.drawLine(xHigh, bottom + 4 * s / 16, left, windowTop);
    painter.drawLine(xLow, bottom + 4 * s / 16, right, windowTop);
    // Short upright marks show where the window begins and ends below the main slider.
    painter.drawLine(xHigh, bottom + 2 * s / 16, xHigh, bottom + 7 * s / 16);
    painter.drawLine(xLow, bottom + 2 * s / 16, xLow, bottom + 7 * s / 16);
}
