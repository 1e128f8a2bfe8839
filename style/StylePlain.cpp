// The plain style's construction, metrics, hints, rectangles and polish.
#include "style/StylePlain.h"
#include "style/StylePlain_p.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QIconEngine>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QRubberBand>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTimerEvent>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace {

// The horizontal logical resolution of the primary screen, as Qt's styles
// read it for their own sizes.
int screenDpi()
{
    // The application attribute wins over the screen: with it set, a 144 dpi screen still counts
    // as 96. A missing primary screen gives 96 as well, so callers get a usable number either way.
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return 96;
}

// Widgets whose hover state the style draws.
bool wantsHover(const QWidget* w)
{
    // polish sets the hover attribute by this test and unpolish clears it by the same test, so the
    // two stay in step. Line edits, group boxes and the viewports of tree and list views are not
    // in it; polish handles those itself.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QToolButton*>(w) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QScrollBar*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QHeaderView*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QSpinBox*>(w);
}

// An icon drawn as another one's glyph in the WindowText colour of a
// widget's palette, read at every paint, so that the glyph follows a
// change of colour theme. Where the glyph has no colour of its own (the base
// style's title-bar glyphs are black), it shows on dark palettes as on light
// ones.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon glyph, const QWidget* widget) : glyph_(std::move(glyph)), widget_(widget) {}

    // The copy shares the glyph and watches the same widget, so it keeps following that widget's
    // palette. The caller owns it.
    QIconEngine* clone() const override { return new TintedIconEngine(glyph_, widget_); }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Tinting does not change a glyph's size, so the glyph answers. drawDockTitle relies on
        // this when it reserves room for the buttons.
        return glyph_.actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap = glyph_.pixmap(size, mode, state);
        // A painter cannot be opened on a null pixmap, so the glyph's failure is passed on as it
        // is.
        if (pixmap.isNull())
            return pixmap;
        // The widget's palette is in the colour group of its window's state.
        const QPalette palette = widget_ ? widget_->palette() : QApplication::palette();
        // Disabled mode names its colour group outright; the other modes take the palette's
        // current group.
        const QColor colour = mode == QIcon::Disabled ? palette.color(QPalette::Disabled, QPalette::WindowText)
                                                      : palette.color(QPalette::WindowText);
        QPainter p(&pixmap);
        // SourceIn keeps the glyph's alpha and replaces its colour: a half-transparent edge pixel
        // becomes the text colour at half strength, and a clear pixel stays clear. With plain
        // SourceOver the fill would cover the glyph with a solid block.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), colour);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Painting goes through pixmap(), so both ways out of the engine carry the tint.
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

private:
    QIcon glyph_;
    // An icon can outlive the widget it was made for. The pointer then turns null, and pixmap()
    // falls back to the application's palette.
    QPointer<const QWidget> widget_;
};

}  // namespace

// The button strip of a message box or an input dialog: the message box
// names its box; Qt 6's input dialog leaves its one box unnamed.
QDialogButtonBox* plainDialogButtonBox(const QWidget* w)
{
    // The result is null for any other widget and also when the box is not found, so callers test
    // it before use.
    if (qobject_cast<const QMessageBox*>(w))
        return w->findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
    if (qobject_cast<const QInputDialog*>(w)) {
        // The named box is preferred; without one, the first button box found among the dialog's
        // descendants is taken.
        if (auto* named = w->findChild<QDialogButtonBox*>(QStringLiteral("qt_inputdlg_buttonbox")))
            return named;
        return w->findChild<QDialogButtonBox*>();
    }
    return nullptr;
}

qint64 StylePlainPrivate::now() const
{
    // An empty function tests false, which is how setAnimationClock brings back the system clock.
    if (clock)
        return clock();
    // A timer that has just been started reports its own start on the reference clock, which is
    // the current time. No timer has to be kept between calls.
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

StylePlain::StylePlain()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))), d(std::make_unique<StylePlainPrivate>())
{
    // Both sizes are read once and do not follow a later change of screen. The metric call below
    // already reaches this class's pixelMetric while smallIconSize is still being set; it works
    // because PM_SmallIconSize falls to the default branch there. A case for it that used scaled()
    // would read the unit before it exists.
    d->dpi = screenDpi();
    // PM_SmallIconSize is the base style's, scaled by the screen resolution.
    d->smallIconSize = proxy()->pixelMetric(PM_SmallIconSize);
}

// Defined here, not in the header, because the unique_ptr needs the complete StylePlainPrivate to
// delete it.
StylePlain::~StylePlain() = default;

int StylePlain::unit() const { return d->smallIconSize; }

// The quotient is cut off. For k = 3, a unit of 20 gives 60 / 16 = 3 and a unit of 24 gives 72 /
// 16 = 4; dividing first would give 3 for both.
int StylePlain::scaled(int k) const { return k * d->smallIconSize / 16; }

void StylePlain::setAnimationClock(Clock clock) { d->clock = std::move(clock); }

int StylePlain::animatedWidgetCount() const { return int(d->animations.size()); }

bool StylePlain::isAnimationTimerActive() const { return d->animationTimer.isActive(); }

bool StylePlain::event(QEvent* e)
{
    // Only the glow's own timer is taken here; timer events with another id go on to the base
    // class.
    if (e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() == d->animationTimer.timerId()) {
        d->advanceAnimations();
        e->accept();
        return true;
    }
    return QProxyStyle::event(e);
}

void StylePlain::polish(QPalette& pal)
{
    // The base style goes first, so that it cannot overwrite the alternate colour set below. A
    // white Base of 255 gives about 245, while a black one stays black.
    QProxyStyle::polish(pal);
    // Alternating rows of item views are 4 % darker than their background.
    pal.setBrush(QPalette::All, QPalette::AlternateBase, QBrush(pal.color(QPalette::Base).darker(104)));
}

void StylePlain::polish(QWidget* w)
{
    QProxyStyle::polish(w);
    // Qt repaints a widget with this attribute when the pointer enters or leaves it. Without it
    // the hover fills would appear only at the next unrelated repaint.
    if (wantsHover(w))
        w->setAttribute(Qt::WA_Hover);
    if (qobject_cast<QRubberBand*>(w))
        w->setWindowOpacity(0.6);

    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QGroupBox*>(w)) {
        w->setAttribute(Qt::WA_Hover);
        return;
    }
    if (qobject_cast<QCommandLinkButton*>(w)) {
        QFont font = w->font();
        font.setFamilies({QStringLiteral("Segoe UI")});
        w->setFont(font);
    } else if (w->inherits("QTipLabel")) {
        // Tooltips follow the program's colour theme, not the system's.
        w->setContentsMargins(scaled(3), scaled(3), scaled(4), scaled(3));
        // The tip label is a private Qt class, hence the test by class name. This label gets the
        // palette directly; QToolTip::setPalette covers the tips that come later.
        w->setPalette(QApplication::palette());
        QToolTip::setPalette(QApplication::palette());
    } else if (qobject_cast<QMessageBox*>(w) || qobject_cast<QInputDialog*>(w)) {
        // PE_Widget paints the light message area over the button strip.
        w->setAttribute(Qt::WA_StyledBackground);
        // Nine pixels of space above the buttons; unpolish sets all four margins back to zero.
        if (QDialogButtonBox* buttons = plainDialogButtonBox(w))
            buttons->setContentsMargins(0, 9, 0, 0);
    } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
        // Items are painted on the viewport and the pointer moves over it, so the attribute on the
        // view itself would not repaint the rows.
        tree->viewport()->setAttribute(Qt::WA_Hover);
    } else if (auto* list = qobject_cast<QListView*>(w)) {
        list->viewport()->setAttribute(Qt::WA_Hover);
    }
}

void StylePlain::unpolish(QWidget* w)
{
    QProxyStyle::unpolish(w);
    // Called for each widget, animated or not: once the widget leaves this style, its glow must no
    // longer be driven from here.
    d->stopAnimation(w);

    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QGroupBox*>(w)) {
        w->setAttribute(Qt::WA_Hover, false);
    } else if (qobject_cast<QMessageBox*>(w) || qobject_cast<QInputDialog*>(w)) {
        w->setAttribute(Qt::WA_StyledBackground, false);
        if (QDialogButtonBox* buttons = plainDialogButtonBox(w))
            buttons->setContentsMargins(0, 0, 0, 0);
    } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
        // List views keep their hover.
        tree->viewport()->setAttribute(Qt::WA_Hover, false);
    } else if (qobject_cast<QCommandLinkButton*>(w)) {
        // polish does not save the earlier family, so the application's font for this class
        // supplies it. Size and weight stay as the widget has them.
        QFont font = w->font();
        font.setFamilies({QApplication::font("QCommandLinkButton").family()});
        w->setFont(font);
    }
    // Separate from the chain above because a command link button matches both: its font is reset
    // there and its hover attribute is cleared here.
    if (wantsHover(w))
        w->setAttribute(Qt::WA_Hover, false);
}

int StylePlain::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_SpinBoxFrameWidth: return scaled(1);
    // This and the dock button margin scale with the dpi value instead of the unit: at 120 dpi, 18
    // * 120 / 96 is 22.
    case PM_ScrollBarSliderMin: return 18 * d->dpi / 96;
    case PM_SliderThickness: return scaled(22);
    case PM_MenuHMargin:
    case PM_MenuVMargin: return 0;
    case PM_MenuPanelWidth: return scaled(3);
    case PM_DockWidgetTitleBarButtonMargin: return 5 * d->dpi / 96;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int StylePlain::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const
{
    switch (hint) {
    // The colour hints hand back a QRgb packed into an int. Without an option there is no palette
    // to read, and -1 is returned.
    case SH_GroupBox_TextLabelColor:
        if (!option)
            return -1;
        return int(option->palette.color(QPalette::Text).rgb());
    case SH_Table_GridLineColor:
        if (!option)
            return -1;
        return int(option->palette.color(QPalette::Base).darker(118).rgb());
    case SH_MessageBox_CenterButtons: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QIcon StylePlain::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    QIcon icon = QProxyStyle::standardIcon(standardIcon, option, widget);
    // Only a dock widget's buttons are tinted; others asking for the same pictures get the base
    // icon. A null icon is not wrapped, so callers can still detect it with isNull(). QIcon takes
    // ownership of the engine.
    switch (standardIcon) {
    case SP_TitleBarNormalButton:
    case SP_TitleBarCloseButton:
    case SP_DockWidgetCloseButton:
        // The float and close buttons of a dock widget's own title bar.
        if (qobject_cast<const QDockWidget*>(widget) && !icon.isNull())
            return QIcon(new TintedIconEngine(icon, widget));
        return icon;
    default: return icon;
    }
}

QSize StylePlain::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                   const QWidget* widget) const
{
    const QSize s = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    switch (type) {
    case CT_ToolButton:
    case CT_ComboBox:
    case CT_LineEdit: return s + QSize(scaled(2), scaled(2));
    // With a unit of 16, c is 16 + 2 * 3 = 22: the item grows by 22 pixels in width and is at
    // least 22 high. Separators get the width but keep the base style's height.
    case CT_MenuItem: {
        // Room for the check column's panel around the icon.
        const int c = d->smallIconSize + 2 * scaled(3);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
            return QSize(s.width() + c, std::max(s.height(), c));
        return QSize(s.width() + c, s.height());
    }
    case CT_MenuBarItem:
        // Built from the bare contents, not from the base style's size. With a unit of 16,
        // contents of 40 x 15 become 56 x 20. Empty contents get no padding, so such an item takes
        // no room.
        if (contentsSize.width() > 0 && contentsSize.height() > 0)
            return QSize(contentsSize.width() + 5 * scaled(3) + 1, contentsSize.height() + scaled(5));
        return contentsSize;
    case CT_TabBarTab: return QSize(s.width(), s.height() + scaled(5));
    case CT_SpinBox: {
        const int f = proxy()->pixelMetric(PM_SpinBoxFrameWidth, option, widget);
        return QSize(s.width() - f, s.height() - f);
    }
    case CT_TabWidget: return s + QSize(scaled(4), scaled(4));
    case CT_ItemViewItem: return QSize(s.width(), s.height() + scaled(2));
    default: return s;
    }
}

QRect StylePlain::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    const QRect r = QProxyStyle::subElementRect(element, option, widget);
    switch (element) {
    case SE_PushButtonContents:
        if (qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // CE_PushButton draws its label in this rectangle, so it has to clear both the frame
            // and the panel's outline.
            const int f = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget) + scaled(3);
            return visualRect(option->direction, option->rect, plain::inset(option->rect, f));
        }
        return r;
    case SE_ProgressBarContents:
        // The chunk may fill the whole groove.
        return baseStyle()->subElementRect(SE_ProgressBarGroove, option, widget);
    case SE_HeaderLabel: {
        const int h = proxy()->pixelMetric(PM_HeaderMargin, option, widget);
        QRect label = plain::inset(option->rect, h);
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        // In a vertical header the sort arrow shares the section's height with the label, so the
        // label's bottom moves up. A section 40 wide with a margin of 4 gives up 20 + 12 = 32
        // pixels.
        if (header && header->sortIndicator != QStyleOptionHeader::None && !(option->state & State_Horizontal))
            label.setBottom(label.bottom() - option->rect.width() / 2 - 3 * h);
        return visualRect(option->direction, option->rect, label);
    }
    case SE_ItemViewItemDecoration:
        if (qstyleoption_cast<const QStyleOptionViewItem*>(option))
            return r.adjusted(-2, 0, 2, 0);
        return r;
    case SE_ItemViewItemFocusRect:
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            // Both calls come back to this method, so the decoration already has its two extra
            // pixels on each side. The decoration counts only when the item has one; the union is
            // then narrowed by a pixel at each end.
            QRect t = subElementRect(SE_ItemViewItemText, option, widget);
            if (item->features & QStyleOptionViewItem::HasDecoration)
                t |= subElementRect(SE_ItemViewItemDecoration, option, widget);
            return t.adjusted(1, 0, -1, 0);
        }
        return r;
    default: return r;
    }
}

QRect StylePlain::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                 const QWidget* widget) const
{
    // The base rectangle is computed first because the helpers return it for option types and
    // sub-controls they do not lay out.
    const QRect r = QProxyStyle::subControlRect(control, option, subControl, widget);
    switch (control) {
    case CC_SpinBox: return spinBoxRect(option, subControl, r, widget);
    case CC_ComboBox: return comboBoxRect(option, subControl, r);
    case CC_TitleBar: return titleBarRect(option, subControl, r, widget);
    default: return r;
    }
}

// The buttons stand at the right, inside the frame, one above the other; the
// edit field takes the rest.
QRect StylePlain::spinBoxRect(const QStyleOptionComplex* option, SubControl sc, const QRect& fallback,
                              const QWidget* widget) const
{
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (!spin)
        return fallback;
    const QRect& box = spin->rect;
    // For a framed 100 x 24 box at the origin and a unit of 16: fw = 1, bh = max(8, 11) = 11, bw =
    // max(16, min(17, 25)) = 17, x = 82. The up button covers rows 1 to 11, the down button rows
    // 12 to 22, and the edit field ends at column 81.
    const int fw = spin->frame ? proxy()->pixelMetric(PM_SpinBoxFrameWidth, spin, widget) : 0;
    const int bh = std::max(scaled(8), box.height() / 2 - fw);
    // A quarter of the box's width caps the buttons, but the unit is the stronger limit: in a very
    // narrow box they stay one unit wide at the cost of the edit field.
    const int bw = std::max(d->smallIconSize, std::min(bh * 8 / 5, box.width() / 4));
    const int x = box.left() + box.width() - fw - bw;
    const int y = box.top() + fw;
    const bool noButtons = spin->buttonSymbols == QAbstractSpinBox::NoButtons;

    QRect result;
    switch (sc) {
    case SC_SpinBoxUp:
        if (noButtons)
            return QRect();
        result = QRect(x, y, bw, bh);
        break;
    case SC_SpinBoxDown:
        if (noButtons)
            return QRect();
        result = QRect(x, y + bh, bw, bh);
        break;
    case SC_SpinBoxFrame: result = box; break;
    case SC_SpinBoxEditField: {
        // Without buttons the edit field runs to the right-hand frame.
        const int right = noButtons ? box.width() - 1 - fw : x - 1;
        result = plain::box(fw, fw, right, box.height() - 1 - fw);
        break;
    }
    default: return fallback;
    }
    return visualRect(spin->direction, box, result);
}

// The arrow takes the rightmost m + f pixels (f the frame), the edit field
// the rest inside the frame.
QRect StylePlain::comboBoxRect(const QStyleOptionComplex* option, SubControl sc, const QRect& fallback) const
{
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (!combo)
        return fallback;
    const QRect& box = combo->rect;
    const int m = d->smallIconSize;
    const int f = combo->frame ? 2 : 0;
    QRect result;
    switch (sc) {
    case SC_ComboBoxFrame:
    case SC_ComboBoxListBoxPopup: result = box; break;
    case SC_ComboBoxEditField:
        // One column stays free before the arrow, framed or not. For a box over columns 0 to 99
        // and a unit of 16, a frame puts the field's end at 80 and the arrow's start at 82;
        // without a frame they are 82 and 84.
        result = plain::box(box.left() + f, box.top() + f, box.right() - m - 3 + (2 - f), box.bottom() - f);
        break;
    case SC_ComboBoxArrow: result = plain::box(box.right() - f - m + 1, box.top(), box.right(), box.bottom()); break;
    default: return fallback;
    }
    return visualRect(combo->direction, box, result);
}

QRect StylePlain::titleBarRect(const QStyleOptionComplex* option, SubControl sc, const QRect& fallback,
                               const QWidget* widget) const
{
    const auto* tb = qstyleoption_cast<const QStyleOptionTitleBar*>(option);
    // Only the system menu and the label are laid out here; the title bar's buttons keep the base
    // style's places.
    if (!tb || (sc != SC_TitleBarSysMenu && sc != SC_TitleBarLabel))
        return fallback;
    const int m = d->smallIconSize;
    const int fw = proxy()->pixelMetric(PM_MdiSubWindowFrameWidth, tb, widget);
    const int height = tb->rect.height();
    const int width = tb->rect.width();
    const int dd = height - 9;
    const bool sysMenu = tb->titleBarFlags & Qt::WindowSystemMenuHint;

    QRect result;
    if (sc == SC_TitleBarSysMenu) {
        if (!sysMenu)
            return fallback;
        const int iconSize = proxy()->pixelMetric(PM_SmallIconSize, tb, widget);
        const QSize s = tb->icon.isNull() ? QSize(dd, dd)
                                          : tb->icon.actualSize(QSize(iconSize, iconSize), QIcon::Normal, QIcon::Off);
        result = QRect(fw + (dd - s.height()) / 2, 9 + (dd - s.width()) / 2, s.width(), s.height());
    } else {
        int left = fw;
        // With a unit of 16 and a width of 300, the label ends at 300 - 32 - 11 = 257. Each hint
        // found in the loop below takes another 34 pixels, so minimize and maximize together leave
        // 189.
        int right = width - 2 * m - 11;
        int bottom = height + 1;
        if (sysMenu) {
            // One pixel past the system menu's cell, which starts at fw and is height - 9 wide.
            left = fw + height - 8;
            bottom += 4;
        }
        for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                    Qt::WindowContextHelpButtonHint, Qt::WindowShadeButtonHint}) {
            if (tb->titleBarFlags & hint)
                right -= 2 * m + 2;
        }
        result = plain::box(left, 2, right, bottom);
    }
    return visualRect(tb->direction, tb->rect, result);
}
