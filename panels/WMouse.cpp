#include "panels/WMouse.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

#include "document/UiMetric.h"
#include "panels/OptionsPageParts.h"
#include "viewer/MouseMapping.h"

using namespace option_pages;

namespace {

using namespace mouse_combo;

// Modifier bits of the modifier items, by index.
constexpr std::uint8_t kModifierBits[7] = {0, Ctrl, Shift, Alt, Ctrl | Shift, Ctrl | Alt, Shift | Alt};
// Button bits of the button items, by index.
constexpr std::uint8_t kButtonBits[5] = {0, Left, Right, Middle, Left | Right};

std::uint8_t comboByte(std::uint32_t packed, int row) { return std::uint8_t(packed >> (8 * (row + 1))); }

}  // namespace

// ---- MouseButtonComboBox -----------------------------------------------------------------------

MouseButtonComboBox::MouseButtonComboBox(QWidget* parent) : QComboBox(parent) {}

void MouseButtonComboBox::paintEvent(QPaintEvent* event)
{
    if (isEnabled()) {
        QComboBox::paintEvent(event);
        return;
    }
    // A built-in scheme cannot be edited but must stay readable: the disabled
    // look keeps its shape and takes the enabled colours.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QColor text = option.palette.color(QPalette::Active, QPalette::Text);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        option.palette.setColor(QPalette::Disabled, role, text);
    if (!option.currentIcon.isNull()) {
        QIcon icon;
        icon.addPixmap(option.currentIcon.pixmap(option.iconSize), QIcon::Disabled);
        option.currentIcon = icon;
    }
    painter.setPen(text);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// ---- WMouse ------------------------------------------------------------------------------------

int WMouse::modifierIndexOf(std::uint8_t combo)
{
    const std::uint8_t mods = combo & (Ctrl | Shift | Alt | Meta);
    int count = 0;
    for (std::uint8_t bits = mods; bits != 0; bits &= std::uint8_t(bits - 1))
        ++count;
    if (count > 2)
        return 0;
    // Pairs before single keys; Meta has no item and is dropped.
    if ((mods & (Ctrl | Shift)) == (Ctrl | Shift))
        return 4;
    if ((mods & (Ctrl | Alt)) == (Ctrl | Alt))
        return 5;
    if ((mods & (Shift | Alt)) == (Shift | Alt))
        return 6;
    if (mods & Ctrl)
        return 1;
    if (mods & Shift)
        return 2;
    if (mods & Alt)
        return 3;
    return 0;
}

int WMouse::buttonIndexOf(std::uint8_t combo)
{
    // Any other set of buttons is not a binding the items can show.
    switch (combo & 7) {
    case Left | Right: return 4;
    case Left: return 1;
    case Right: return 2;
    case Middle: return 3;
    default: return 0;
    }
}

std::uint8_t WMouse::comboOf(int modifierIndex, int buttonIndex)
{
    // Without a button the row binds nothing, whatever its keys.
    if (buttonIndex <= 0 || buttonIndex > 4)
        return 0;
    const std::uint8_t mods = modifierIndex > 0 && modifierIndex < 7 ? kModifierBits[modifierIndex] : 0;
    return std::uint8_t(mods | kButtonBits[buttonIndex]);
}

WMouse::WMouse(QWidget* parent, MouseMapping* mapping) : QWidget(parent), mapping_(mapping)
{
    setObjectName(QStringLiteral("WMouse"));
    setWindowTitle(QStringLiteral("Form"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Apply the following mouse mapping scheme:"), this));
    auto* schemeRow = new QHBoxLayout;
    cbSchemeName = makeChild<QComboBox>(this, "cbSchemeName");
    buttonCopyToCustom = makeChild<QPushButton>(this, "buttonCopyToCustom", tr("Copy to Custom Scheme"));
    schemeRow->addWidget(cbSchemeName);
    schemeRow->addWidget(buttonCopyToCustom);
    schemeRow->addStretch(1);
    layout->addLayout(schemeRow);

    groupButtons = new QGroupBox(tr("Buttons"), this);
    groupButtons->setObjectName(QStringLiteral("groupButtons"));
    auto* grid = new QGridLayout(groupButtons);
    labelEmpty = makeChild<QLabel>(groupButtons, "labelEmpty");
    labelKeyMods = makeChild<QLabel>(groupButtons, "labelKeyMods", tr("Keyboard modifiers"));
    labelKeyButtons = makeChild<QLabel>(groupButtons, "labelKeyButtons", tr("Mouse buttons"));
    grid->addWidget(labelEmpty, 0, 0);
    grid->addWidget(labelKeyMods, 0, 1);
    grid->addWidget(labelKeyButtons, 0, 2);
    const char* const rowNames[3][3] = {{QT_TR_NOOP("Rotate"), "cbRotateMods", "cbRotateMouse"},
                                        {QT_TR_NOOP("Zoom"), "cbZoomMods", "cbZoomMouse"},
                                        {QT_TR_NOOP("Pan"), "cbPanMods", "cbPanMouse"}};
    MouseButtonComboBox** rowCombos[3][2] = {{&cbRotateMods, &cbRotateMouse},
                                             {&cbZoomMods, &cbZoomMouse},
                                             {&cbPanMods, &cbPanMouse}};
    int labelWidth = 0;
    for (int row = 0; row < 3; ++row) {
        auto* rowLabel = new QLabel(tr(rowNames[row][0]), groupButtons);
        labelWidth = std::max(labelWidth, rowLabel->sizeHint().width());
        grid->addWidget(rowLabel, row + 1, 0);
        for (int column = 0; column < 2; ++column) {
            auto* combo = makeChild<MouseButtonComboBox>(groupButtons, rowNames[row][column + 1]);
            *rowCombos[row][column] = combo;
            grid->addWidget(combo, row + 1, column + 1);
        }
    }
    lineWarning = new QFrame(groupButtons);
    lineWarning->setObjectName(QStringLiteral("lineWarning"));
    lineWarning->setFrameShape(QFrame::HLine);
    lineWarning->setFrameShadow(QFrame::Sunken);
    labelWarning =
        makeChild<QLabel>(groupButtons, "labelWarning", tr("Warning! Custom mouse mappings are not unique."));
    labelWarning->setForegroundRole(QPalette::Link);
    grid->addWidget(lineWarning, 4, 0, 1, 3);
    grid->addWidget(labelWarning, 5, 0, 1, 3);
    grid->setColumnStretch(3, 1);
    layout->addWidget(groupButtons);

    groupWheel = new QGroupBox(tr("Wheel"), this);
    groupWheel->setObjectName(QStringLiteral("groupWheel"));
    auto* wheelGrid = new QGridLayout(groupWheel);
    labelEmptyWheel = makeChild<QLabel>(groupWheel, "labelEmptyWheel");
    cbWheelForward = makeChild<MouseButtonComboBox>(groupWheel, "cbWheelForward");
    wheelGrid->addWidget(labelEmptyWheel, 0, 0);
    wheelGrid->addWidget(new QLabel(tr("Forward direction"), groupWheel), 0, 1);
    auto* wheelLabel = new QLabel(tr("Zoom"), groupWheel);
    labelWidth = std::max(labelWidth, wheelLabel->sizeHint().width());
    wheelGrid->addWidget(wheelLabel, 1, 0);
    wheelGrid->addWidget(cbWheelForward, 1, 1);
    wheelGrid->setColumnStretch(2, 1);
    layout->addWidget(groupWheel);
    layout->addStretch(1);

    for (int i = 0; i < int(MouseMapping::schemeCount()); ++i)
        cbSchemeName->addItem(QString::fromLatin1(MouseMapping::schemeName(std::uint32_t(i))));
    cbSchemeName->setMinimumWidth(cbSchemeName->sizeHint().width() * uiIconMetric / 16);
    for (QLabel* label : {labelEmpty, labelEmptyWheel, labelKeyMods, labelKeyButtons})
        label->setMinimumSize(label->sizeHint());
    // The empty corner labels line the columns of both groups up.
    labelEmpty->setMinimumWidth(labelWidth);
    labelEmptyWheel->setMinimumWidth(labelWidth);

    const QString modifierItems[7] = {tr("none"),         tr("ctrl"),       tr("shift"),      tr("alt"),
                                      tr("ctrl + shift"), tr("ctrl + alt"), tr("shift + alt")};
    const std::pair<QString, const char*> buttonItems[5] = {
        {tr("none"), ":/pic/MouseNone.png"},
        {tr("Left Button"), ":/pic/MouseLeft.png"},
        {tr("Right Button"), ":/pic/MouseRight.png"},
        {tr("Middle Button"), ":/pic/MouseMid.png"},
        {tr("Left + Right Button"), ":/pic/MouseBoth.png"},
    };
    for (QComboBox* mods : {cbRotateMods, cbZoomMods, cbPanMods})
        for (const QString& item : modifierItems)
            mods->addItem(item);
    for (QComboBox* buttons : {cbRotateMouse, cbZoomMouse, cbPanMouse})
        for (const auto& [text, icon] : buttonItems)
            buttons->addItem(QIcon(QString::fromLatin1(icon)), text);
    cbWheelForward->addItem(tr("Zoom in"));
    cbWheelForward->addItem(tr("Zoom out"));
    // The hidden warning keeps its room, so the page does not jump when it
    // appears (the dialog fixes the page's height).
    for (QWidget* warning : {static_cast<QWidget*>(lineWarning), static_cast<QWidget*>(labelWarning)}) {
        QSizePolicy policy = warning->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        warning->setSizePolicy(policy);
        warning->hide();
    }

    connect(cbSchemeName, &QComboBox::currentIndexChanged, this, &WMouse::onSchemeChanged);
    connect(buttonCopyToCustom, &QPushButton::clicked, this, &WMouse::onCopyToCustom);
    connect(cbRotateMouse, &QComboBox::currentIndexChanged, this, &WMouse::onMouseRotateChanged);
    connect(cbZoomMouse, &QComboBox::currentIndexChanged, this, &WMouse::onMouseZoomChanged);
    connect(cbPanMouse, &QComboBox::currentIndexChanged, this, &WMouse::onMousePanChanged);
    for (QComboBox* combo : {cbRotateMods, cbRotateMouse, cbZoomMods, cbZoomMouse, cbPanMods, cbPanMouse})
        connect(combo, &QComboBox::currentIndexChanged, this, &WMouse::onModsOrMouseChanged);
}

void WMouse::load()
{
    loaded_ = false;
    custom_ = MouseMapping::schemeValue(0);
    current_ = mapping_ != nullptr ? std::int32_t(mapping_->currentScheme()) : 1;
    cbSchemeName->setCurrentIndex(current_);
    showScheme(current_);
    loaded_ = true;
}

std::uint8_t WMouse::rowCombo(int row) const
{
    const QComboBox* mods[3] = {cbRotateMods, cbZoomMods, cbPanMods};
    const QComboBox* buttons[3] = {cbRotateMouse, cbZoomMouse, cbPanMouse};
    return comboOf(mods[row]->currentIndex(), buttons[row]->currentIndex());
}

bool WMouse::isUnique() const
{
    const std::uint8_t rotate = rowCombo(0), zoom = rowCombo(1), pan = rowCombo(2);
    return rotate != zoom && rotate != pan && zoom != pan;
}

void WMouse::apply()
{
    if (current_ == 0)
        readCustom();
    // A set the mapping refuses leaves its custom row as it was.
    (void)MouseMapping::setCustomScheme(custom_);
    if (mapping_ != nullptr)
        mapping_->selectScheme(std::uint32_t(current_));
}

void WMouse::showScheme(int index)
{
    updating_ = true;
    const std::uint32_t value = index == 0 ? custom_ : MouseMapping::schemeValue(std::uint32_t(index));
    QComboBox* mods[3] = {cbRotateMods, cbZoomMods, cbPanMods};
    QComboBox* buttons[3] = {cbRotateMouse, cbZoomMouse, cbPanMouse};
    for (int row = 0; row < 3; ++row) {
        mods[row]->setCurrentIndex(modifierIndexOf(comboByte(value, row)));
        buttons[row]->setCurrentIndex(buttonIndexOf(comboByte(value, row)));
    }
    cbWheelForward->setCurrentIndex((value & 0x80) != 0 ? 1 : 0);
    const bool editable = current_ == 0;
    for (QComboBox* combo : {cbRotateMods, cbRotateMouse, cbZoomMods, cbZoomMouse, cbPanMods, cbPanMouse})
        combo->setEnabled(editable);
    cbWheelForward->setEnabled(editable);
    buttonCopyToCustom->setEnabled(!editable);
    if (index == 0)
        for (int row = 0; row < 3; ++row)
            followButton(mods[row], buttons[row]->currentIndex());
    updating_ = false;
    // The warning speaks of the custom bindings: shown only beside them.
    if (editable) {
        checkUnique();
    } else {
        lineWarning->hide();
        labelWarning->hide();
    }
}

void WMouse::readCustom()
{
    if (current_ != 0)
        return;
    std::uint32_t value = custom_ & 0x7Fu;
    for (int row = 0; row < 3; ++row)
        value |= std::uint32_t(rowCombo(row)) << (8 * (row + 1));
    if (cbWheelForward->currentIndex() == 1)
        value |= 0x80u;
    custom_ = value;
}

void WMouse::checkUnique()
{
    const bool unique = isUnique();
    lineWarning->setVisible(!unique);
    labelWarning->setVisible(!unique);
}

void WMouse::followButton(QComboBox* mods, int buttonIndex)
{
    if (buttonIndex == 0)
        mods->setCurrentIndex(0);
    mods->setEnabled(buttonIndex != 0);
}

void WMouse::onSchemeChanged(int index)
{
    if (!loaded_)
        return;
    // The custom edits survive a look at another scheme.
    if (current_ == 0)
        readCustom();
    current_ = index;
    showScheme(index);
}

void WMouse::onModsOrMouseChanged(int)
{
    if (!updating_ && current_ == 0)
        checkUnique();
}

void WMouse::onMouseRotateChanged(int index) { followButton(cbRotateMods, index); }

void WMouse::onMouseZoomChanged(int index) { followButton(cbZoomMods, index); }

void WMouse::onMousePanChanged(int index) { followButton(cbPanMods, index); }

void WMouse::onCopyToCustom()
{
    if (current_ == 0)
        return;
    custom_ = MouseMapping::schemeValue(std::uint32_t(current_));
    current_ = 0;
    cbSchemeName->setCurrentIndex(0);
    showScheme(0);
    checkUnique();
}
