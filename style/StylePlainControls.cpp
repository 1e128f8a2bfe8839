// The plain style's control elements and complex controls: buttons, tabs,
// menus, headers, dock titles, item views, frames, combo boxes, sliders,
// tool buttons, scroll bars and spin boxes.
#include "style/StylePlain.h"
#include "style/StylePlain_p.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDockWidget>
#include <QFrame>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <QTableView>
#include <qdrawutil.h>

#include <algorithm>

using namespace plain;

namespace {

// A palette copy with `role` replaced by a solid `colour` in every group.
QPalette withRole(QPalette pal, QPalette::ColorRole role, const QColor& colour)
{
    // The palette came in by value, so the option's own palette stays untouched. Setting all
    // groups makes the colour hold for active, inactive and disabled widgets alike.
    pal.setBrush(QPalette::All, role, QBrush(colour));
    return pal;
}

}  // namespace

void StylePlain::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    const QRect& r = option->rect;
    const QPalette& pal = option->palette;

    // A case that can draw its element returns. One whose option has an unexpected type breaks out
    // and reaches the base style at the end, so the helpers called from here may rely on the cast
    // having succeeded.
    switch (element) {
    // The three composites below are put together here rather than by the
    // base style, which would measure their parts with its own rectangles
    // instead of this style's.
    case CE_PushButton:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // Bevel, label and focus frame go on in this order, each over the one before. Going
            // through proxy() lets the bevel come back to this class and a style stacked on top
            // take part.
            proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
            QStyleOptionButton label(*button);
            label.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
            proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
            if (button->state & State_HasFocus) {
                // The qualified assignment copies just the fields common to all options, such as
                // state and palette, into an option of another type. The rectangle is then
                // replaced.
                QStyleOptionFocusRect focus;
                focus.QStyleOption::operator=(*button);
                focus.rect = proxy()->subElementRect(SE_PushButtonFocusRect, button, widget);
                proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
            return;
        }
        break;
    case CE_ProgressBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // One copy serves all three parts, with only its rectangle changing. The groove has to
            // come first because it fills its inside with Base, and the label last because its
            // text lies over the filled part.
            QStyleOptionProgressBar part(*bar);
            part.rect = proxy()->subElementRect(SE_ProgressBarGroove, bar, widget);
            proxy()->drawControl(CE_ProgressBarGroove, &part, painter, widget);
            part.rect = proxy()->subElementRect(SE_ProgressBarContents, bar, widget);
            proxy()->drawControl(CE_ProgressBarContents, &part, painter, widget);
            if (bar->textVisible) {
                part.rect = proxy()->subElementRect(SE_ProgressBarLabel, bar, widget);
                proxy()->drawControl(CE_ProgressBarLabel, &part, painter, widget);
            }
            return;
        }
        break;
    case CE_Header:
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            // The section's panel is drawn larger than the section, so the clip keeps it off the
            // neighbours. Intersecting respects a clip the caller has set, and save and restore
            // keep the new clip from leaking out.
            painter->save();
            painter->setClipRect(r, Qt::IntersectClip);
            proxy()->drawControl(CE_HeaderSection, header, painter, widget);
            QStyleOptionHeader part(*header);
            part.rect = proxy()->subElementRect(SE_HeaderLabel, header, widget);
            // In a very small section the margins can use up the label's room. The invalid
            // rectangle is then skipped, while the sort arrow is still drawn.
            if (part.rect.isValid())
                proxy()->drawControl(CE_HeaderLabel, &part, painter, widget);
            if (header->sortIndicator != QStyleOptionHeader::None) {
                part.rect = proxy()->subElementRect(SE_HeaderArrow, header, widget);
                proxy()->drawPrimitive(PE_IndicatorHeaderArrow, &part, painter, widget);
            }
            painter->restore();
            return;
        }
        break;

    case CE_PushButtonBevel:
        if (qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawFlatPanel(painter, option, nullptr, false);
            return;
        }
        break;
    case CE_TabBarTabShape:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
            // Tabs at the sides and triangular tabs are left to the base style.
            if (tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::RoundedSouth) {
                drawTabShape(option, painter, widget);
                return;
            }
        }
        break;
    case CE_ProgressBarGroove:
        if (qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // The caller's pen is kept and put back around the outline. The Base fill covers only
            // the inside, so the outline stays visible.
            const QPen pen = painter->pen();
            outline(painter, r, pal.color(QPalette::Shadow));
            painter->fillRect(inset(r, 1), pal.brush(QPalette::Base));
            painter->setPen(pen);
            return;
        }
        break;
    case CE_ProgressBarContents:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            drawProgressBarContents(bar, painter, widget);
            return;
        }
        break;
    case CE_MenuItem:
        if (qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            drawMenuItem(option, painter, widget);
            return;
        }
        break;
    // Nothing is painted and the base style is not asked either, so whatever is already behind the
    // items shows.
    case CE_MenuEmptyArea:
    case CE_MenuBarEmptyArea: return;
    case CE_MenuBarItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            if (item->menuItemType != QStyleOptionMenuItem::DefaultItem) {
                drawMenuBarItem(option, painter, widget);
                return;
            }
        }
        break;
    case CE_HeaderSection:
        // A section that is neither raised nor sunken is a plain Button surface without lines.
        if (!(option->state & (State_Raised | State_Sunken))) {
            painter->fillRect(r, pal.brush(QPalette::Button));
        } else {
            // Grown so that only the right and bottom outlines show: one
            // line between sections, one under the header.
            const QRect panel = box(r.left() - 2, r.top() - 2, r.right() + 1, r.bottom() + 1);
            drawFlatPanel(painter, option, &panel, false);
        }
        return;
    case CE_SizeGrip: drawSizeGrip(option, painter, widget); return;
    case CE_DockWidgetTitle:
        // False means that nothing was painted, so the base style draws the whole title.
        if (drawDockTitle(option, painter, widget))
            return;
        break;
    case CE_ItemViewItem: {
        const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        // The view is needed for its selection mode, so items drawn without one go to the base
        // style unchanged, as do those of table views.
        if (view && item && !qobject_cast<const QTableView*>(widget)) {
            QStyleOptionViewItem copy(*item);
            // Selected rows keep the ordinary text colour, on a background slightly darker than
            // Base: a white 255 becomes about 236. Both roles are set in all colour groups, so a
            // selection looks the same in an inactive window.
            copy.palette =
                withRole(withRole(pal, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::Text)),
                         QPalette::Highlight, pal.color(QPalette::Base).darker(108));
            // In a single-selection view the focus mark is dropped until the keyboard has been
            // used to move the focus.
            if (view->selectionMode() == QAbstractItemView::SingleSelection &&
                !(copy.state & State_KeyboardFocusChange))
                copy.state &= ~State_HasFocus;
            // The base class is called directly. Going through proxy() would come straight back to
            // this case and never end.
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    }
    case CE_ComboBoxLabel:
        if (qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            drawComboLabel(option, painter, widget);
            return;
        }
        break;
    case CE_ToolBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionToolBar*>(option)) {
            QStyleOptionToolBar copy(*bar);
            // Whatever the base style paints in the Dark role comes out as a darker shade of the
            // window colour. As with item views, the copy must go to the base class and not
            // through proxy().
            copy.palette = withRole(pal, QPalette::Dark, pal.color(QPalette::Window).darker(130));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    case CE_ShapedFrame:
        if (qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            drawShapedFrame(option, painter, widget);
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// North and South tabs: a single-pixel Shadow outline on three sides, open
// towards the page, and a Highlight tint under the pointer.
void StylePlain::drawTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // Used without a null test: drawControl has already checked the option's type and that the
    // shape is a rounded North or South tab.
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    const bool rtl = option->direction == Qt::RightToLeft;
    // Beginning and end, and below them the neighbour and alignment tests, are swapped for
    // right-to-left layouts. From here on first, prevSel and leftAligned mean the left side on the
    // screen, and the drawing code needs no case for direction.
    const QStyleOptionTab::TabPosition begin = rtl ? QStyleOptionTab::End : QStyleOptionTab::Beginning;
    const QStyleOptionTab::TabPosition end = rtl ? QStyleOptionTab::Beginning : QStyleOptionTab::End;
    const bool first = tab->position == begin;
    const bool last = tab->position == end;
    // A lone tab is neither first nor last, which is why it is tested separately.
    const bool only = tab->position == QStyleOptionTab::OnlyOneTab;
    const bool prevSel =
        tab->selectedPosition == (rtl ? QStyleOptionTab::NextIsSelected : QStyleOptionTab::PreviousIsSelected);
    const bool nextSel =
        tab->selectedPosition == (rtl ? QStyleOptionTab::PreviousIsSelected : QStyleOptionTab::NextIsSelected);
    const int alignment = proxy()->styleHint(SH_TabBar_Alignment, option, widget);
    const bool leftAligned = alignment == int(rtl ? Qt::AlignRight : Qt::AlignLeft);
    const bool rightAligned = alignment == int(rtl ? Qt::AlignLeft : Qt::AlignRight);
    const bool selected = option->state & State_Selected;
    const bool hover = (option->state & State_Enabled) && (option->state & State_MouseOver);
    int overlap = proxy()->pixelMetric(PM_TabBarBaseOverlap, option, widget);
    // A selected tab keeps half the overlap, in whole pixels: 2 becomes 1.
    if (selected)
        overlap /= 2;
    const QPalette& pal = option->palette;
    const QBrush background = pal.brush(QPalette::Window);
    const QColor shadow = pal.color(QPalette::Shadow);
    int x1 = option->rect.left(), y1 = option->rect.top();
    int x2 = option->rect.right(), y2 = option->rect.bottom();

    // A side line is left out in one case only: an unselected inner tab whose neighbour on that
    // side is selected. The selected tab's own edge separates the two.
    const bool drawLeft = !(!first && !selected && !only && prevSel);
    const bool drawRight = !(!last && !selected && !only && nextSel);
    const QPen pen = painter->pen();
    if (tab->shape == QTabBar::RoundedNorth) {
        if (!selected) {
            // Unselected tabs start two pixels lower, so the selected one stands out above them.
            // At the ends of the row they also draw in by the overlap.
            y1 += 2;
            if (first || only)
                x1 += overlap;
            if (last || only)
                x2 -= overlap;
        }
        painter->fillRect(box(x1 + 1, y1 + 1, x2 - 1, y2 - 2), background);
        // The general fill stops short of the bottom. The selected tab fills the last two rows as
        // well, which covers the line between tab and page and makes them one surface.
        if (selected)
            painter->fillRect(box(x1, y2 - 1, x2 - 1, y2), background);
        if (hover)
            painter->fillRect(box(x1 + 1, y1 + 1, x2 - 2, y2 - 3), h30(pal));
        painter->setPen(thinPen(shadow));
        // How far above the bottom each side line stops. It runs all the way down only for a
        // selected tab at the end of the row that the tabs are aligned to, where it meets the edge
        // of the page.
        const int a = ((first || only) && selected && leftAligned) ? 0 : overlap;
        const int b = ((last || only) && selected && rightAligned) ? 0 : overlap;
        if (drawLeft)
            painter->drawLine(x1, y1 + 2, x1, y2 - a);
        // The top line starts two pixels in, which cuts the corner, but runs to the full edge next
        // to a selected neighbour so that no gap is left.
        painter->drawLine(x1 + (prevSel ? 0 : 2), y1, x2 - (nextSel ? 0 : 2), y1);
        if (drawRight)
            painter->drawLine(x2 - 1, y1 + 2, x2 - 1, y2 - b);
    } else {
        if (!selected) {
            // The South shape is the mirror image: unselected tabs end higher by scaled(3), 3
            // pixels with a unit of 16, and the selected one hangs below them.
            y2 -= scaled(3);
            if (first)
                x1 += overlap;
            if (last)
                x2 -= overlap;
        }
        painter->fillRect(box(x1 + 1, y1 + 2, x2 - 1, y2), background);
        // Here the page is above, so the top two rows are the ones that join the selected tab to
        // it.
        if (selected)
            painter->fillRect(box(x1, y1, x2 - 2, y1 + 1), background);
        // The tint reaches two pixels further towards a selected neighbour, where this tab draws
        // no side line of its own.
        if (hover && !selected)
            painter->fillRect(box(x1 + 1 - 2 * int(prevSel), y1 + 2, x2 - 2 + 2 * int(nextSel), y2 - 1), h30(pal));
        painter->setPen(thinPen(shadow));
        const int a = ((first || only) && selected && leftAligned) ? 0 : overlap;
        const int b = ((last || only) && selected && rightAligned) ? 0 : overlap;
        const int row = y2 - 1;
        // Drawn from the outer row up towards the page, stopping short of it by the same rule as
        // in the North case.
        if (drawLeft)
            painter->drawLine(x1, row, x1, y1 + a);
        painter->drawLine(x1 - 1 + (prevSel ? 0 : 2), row, x2 - (nextSel ? 0 : 2), row);
        if (drawRight)
            painter->drawLine(x2 - 1, row, x2 - 1, y1 + b);
    }
    painter->setPen(pen);
}

void StylePlain::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const QRect& menuRect = option->rect;
    const int x = menuRect.left(), y = menuRect.top(), w = menuRect.width(), h = menuRect.height();
    const bool rtl = option->direction == Qt::RightToLeft;
    // The check and icon column: the widest icon of the menu, but at least the unit plus 11, so 27
    // with a unit of 16.
    const int c = std::max(item->maxIconWidth, d->smallIconSize + 11);
    const int L = rtl ? c : c + x;
    const bool disabled = !(option->state & State_Enabled);
    const bool selected = option->state & State_Selected;
    // A checkable item that is off looks like an ordinary one; no empty box is drawn for it.
    const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
    const QPalette& pal = option->palette;
    // The boxes below are worked out for left-to-right menus, and this mirrors them within the
    // item.
    const auto visual = [&](const QRect& b) { return visualRect(option->direction, menuRect, b); };

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        const QPen pen = painter->pen();
        // A separator is a single line in the disabled text colour and returns before any panel,
        // icon or text. With a height of 10 it lies on row y + 3. The ends are read back from the
        // mirrored box.
        const int lineY = y + h / 2 - 2;
        const QRect line = visual(box(x + L, lineY, x + w + 6, lineY));
        painter->setPen(thinPen(pal.color(QPalette::Disabled, QPalette::Text)));
        painter->drawLine(line.left(), lineY, line.right(), lineY);
        painter->setPen(pen);
        return;
    }

    // With x = 0 and a column of 27 this spans columns 0 to 20, which leaves a gap before the
    // text.
    const QRect check = box(x, y, x + L - 7, y + h - 1);
    if (selected) {
        // A menu marks its current item as selected, while drawFlatPanel reacts to hovering, so
        // the copy translates one into the other. The panel is flat and therefore adds nothing but
        // the highlight.
        QStyleOptionMenuItem copy(*item);
        copy.state |= State_MouseOver;
        drawFlatPanel(painter, &copy, &menuRect, true);
    }
    if (checked) {
        // State_On asks for the checked look. The box is grown by one because the panel draws its
        // outline one pixel inside, which puts the line on the edge of the check box.
        QStyleOptionMenuItem copy(*item);
        copy.state |= State_On;
        const QRect panel = visual(grown(check, 1));
        drawFlatPanel(painter, &copy, &panel, true);
        // An item with an icon gets no tick: the panel behind the icon is what shows that it is
        // checked.
        if (item->icon.isNull()) {
            QStyleOptionMenuItem mark(*item);
            mark.rect = visual(inset(grown(check, 1), scaled(4)));
            drawCachedIndicator("menuCheck", &mark, painter,
                                [this](QPainter* p, const QStyleOption* o) { drawCheckMark(p, o, o->rect); });
        }
    }
    if (!item->icon.isNull()) {
        // Disabled is tested first, so a disabled item under the pointer keeps its disabled icon.
        const QIcon::Mode mode = disabled ? QIcon::Disabled : (selected ? QIcon::Active : QIcon::Normal);
        const int iconSize = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QPixmap pixmap = item->icon.pixmap(QSize(iconSize, iconSize), painter->device()->devicePixelRatio(), mode,
                                                 checked ? QIcon::On : QIcon::Off);
        // The pixmap was requested for the device's pixel ratio, so its size is turned back into
        // logical pixels before centring: 32 x 32 at a ratio of 2 takes up 16 x 16.
        QRect target(QPoint(0, 0), pixmap.deviceIndependentSize().toSize());
        target.moveCenter(visual(check).center());
        const QPen pen = painter->pen();
        // The pen has no effect on a colour pixmap; it sets the colour when a one-bit bitmap is
        // drawn.
        painter->setPen(pal.color(QPalette::Text));
        painter->drawPixmap(target.topLeft(), pixmap);
        painter->setPen(pen);
    }

    painter->save();
    // The group is named outright, so the text does not turn grey when the menu's window is
    // inactive.
    painter->setPen(pal.color(disabled ? QPalette::Disabled : QPalette::Active, QPalette::Text));
    // With x = 0, a width of 200, a column of 27 and a unit of 16, the text starts at 34 and ends
    // at 185. A reserved shortcut width of 50 moves the end to 135.
    const QRect text = box(L + 5 + scaled(2), y + 4, x + w - item->reservedShortcutWidth - 15, y + h - 5);
    if (!item->text.isEmpty()) {
        int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine | Qt::AlignLeft;
        // The ampersand is still consumed, but the letter after it is not underlined.
        if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
            flags |= Qt::TextHideMnemonic;
        QFont font = item->font;
        // The bold face marks the menu's default action; the size and family stay those of the
        // item's own font.
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setBold(true);
        painter->setFont(font);
        QString label = item->text;
        // Label and shortcut arrive as one string with a tab between them. "Open\tCtrl+O" draws
        // "Ctrl+O" in the shortcut's box and leaves "Open" for the text box; without a tab the
        // whole string is the label.
        const qsizetype tab = label.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            // The shortcut stands right of the text box.
            const QRect shortcut = box(text.right(), text.top(), x + w - 1, text.bottom());
            painter->drawText(visual(shortcut), flags, label.mid(tab + 1));
            label = label.left(tab);
        }
        painter->drawText(visual(text), flags, label);
    }
    painter->restore();

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int k = scaled(2);
        // Half the height left after the margins: an item 22 high gives (22 - 4) / 2 = 9. In a
        // menu 200 wide that puts the arrow at column 183.
        const int dim = (h - 2 * k) / 2;
        QStyleOptionMenuItem arrow(*item);
        arrow.rect = visual(QRect(x + w - 6 - k - dim, y + h / 2 - dim / 2, dim, dim));
        // Only the enabled flag is passed on, so selection and hovering do not reach the arrow. In
        // a right-to-left menu its place is mirrored above and it points left below.
        arrow.state = disabled ? State_None : State_Enabled;
        proxy()->drawPrimitive(rtl ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &arrow, painter, widget);
    }
}

void StylePlain::drawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const QRect& r = option->rect;
    const bool enabled = option->state & State_Enabled;
    const int iconSize = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
    // An item without an icon yields a null pixmap, and the branch at the end then draws the text.
    // An item with an icon shows no text.
    const QPixmap pixmap =
        item->icon.pixmap(QSize(iconSize, iconSize), painter->device()->devicePixelRatio(), QIcon::Normal, QIcon::Off);
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
        alignment |= Qt::TextHideMnemonic;

    const QPen pen = painter->pen();
    // This outline in the Base colour reaches past the item on the left, on the right and below.
    // It goes on first so that the highlight panel lies over it.
    outline(painter, box(r.left() - 1, r.top(), r.right() + 3, r.bottom() + 2),
            option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Base));
    painter->setPen(pen);
    QStyleOptionMenuItem copy(*item);
    // As in drawMenuItem, selection is passed to the panel as hovering. An item at rest gets
    // neither fill nor outline from the flat panel.
    if (option->state & State_Selected)
        copy.state |= State_MouseOver;
    drawFlatPanel(painter, &copy, nullptr, true);
    if (!pixmap.isNull())
        drawItemPixmap(painter, r, alignment, pixmap);
    else
        drawItemText(painter, r, alignment, option->palette, enabled, item->text,
                     enabled ? QPalette::ButtonText : QPalette::Text);
}

// Two nested right angles in the bottom-right corner; the other corners
// keep the base style's diagonal lines.
void StylePlain::drawSizeGrip(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // The layout direction decides only when the option does not name a corner itself.
    Qt::Corner corner = option->direction == Qt::RightToLeft ? Qt::BottomLeftCorner : Qt::BottomRightCorner;
    if (const auto* grip = qstyleoption_cast<const QStyleOptionSizeGrip*>(option))
        corner = grip->corner;
    if (corner != Qt::BottomRightCorner) {
        // Straight to the base class, since proxy() would lead back here.
        QProxyStyle::drawControl(CE_SizeGrip, option, painter, widget);
        return;
    }
    const QRect& r = option->rect;
    // The grip is a square with the shorter side's length, pushed into the bottom-right corner.
    // With a side of 16 and a unit of 16, a = 14, b = 11 and t = 3: the outer angle meets at (14,
    // 14) and the inner one at (11, 11), starting 3 pixels in.
    const int s = std::min(r.width(), r.height());
    const QPoint origin(r.left() + r.width() - s, r.top() + r.height() - s);
    const int a = s - scaled(2);
    const int b = a - scaled(3);
    const int t = scaled(3);
    painter->save();
    painter->translate(origin);
    painter->setPen(thinPen(option->palette.color(QPalette::Disabled, QPalette::Shadow), scaled(1)));
    painter->drawLine(a, 0, a, a);
    painter->drawLine(0, a, a, a);
    painter->drawLine(b, t, b, b);
    painter->drawLine(t, b, b, b);
    painter->restore();
}

// Docked titles: a band a little darker than the window with the title at
// its left. Floating docks keep the base style's title.
bool StylePlain::drawDockTitle(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* dock = qobject_cast<const QDockWidget*>(widget);
    const auto* dw = qstyleoption_cast<const QStyleOptionDockWidget*>(option);
    // Tested before the painter is touched, because after a false the caller lets the base style
    // paint the same title.
    if (!dock || dock->isWindow() || !dw)
        return false;
    const bool vertical = dw->verticalTitleBar;
    QRect r = option->rect;
    painter->save();
    if (vertical) {
        // Draw upwards: rotate by -90 degrees about the title box.
        r = r.transposed();
        painter->translate(r.left(), r.top() + r.width());
        painter->rotate(-90);
        painter->translate(-r.left(), -r.top());
    }
    const QColor window = option->palette.color(QPalette::Window);
    painter->setBrush(window.darker(110));
    painter->setPen(thinPen(window.darker(130)));
    // A one-pixel pen makes drawRect cover one column and one row more than its rectangle, hence
    // the adjustment at the right and bottom.
    painter->drawRect(box(r.left(), r.top() + 1, r.right(), r.bottom() - 2).adjusted(0, 0, -1, -1));

    QRect title = box(r.left(), r.top() + 2, r.right() - 1, r.bottom() - 3);
    const int margin = proxy()->pixelMetric(PM_DockWidgetTitleMargin, option, widget);
    // Each button takes 4 pixels, the width of its glyph at a size of at most 10, and the margin.
    // A glyph 10 wide with a margin of 2 costs the title 16 pixels.
    if (dw->closable)
        title.setRight(
            title.right() -
            (4 + proxy()->standardIcon(SP_TitleBarCloseButton, option, widget).actualSize(QSize(10, 10)).width() +
             margin));
    // This icon is used for its width only; it is not painted here.
    if (dw->floatable)
        title.setRight(title.right() -
                       (4 +
                        proxy()->standardIcon(SP_TitleBarMaxButton, option, widget).actualSize(QSize(10, 10)).width() +
                        margin));
    title.setLeft(title.left() + margin);
    // With a button present its share already includes the margin; without one the right end needs
    // its own.
    if (!dw->closable && !dw->floatable)
        title.setRight(title.right() - margin);
    // A vertical title has been rotated and is not mirrored as well.
    if (!vertical)
        title = visualRect(option->direction, option->rect, title);

    if (!dw->title.isEmpty()) {
        // In the rotated frame the title runs along the box's width.
        const QString text = painter->fontMetrics().elidedText(dw->title, Qt::ElideRight, title.width());
        const int descent = painter->fontMetrics().descent();
        drawItemText(painter, box(r.left() + 1 + descent, r.top() + 1, r.right() - 1 - descent, r.bottom() - 1),
                     Qt::AlignLeft | Qt::AlignVCenter, option->palette, option->state & State_Enabled, text,
                     QPalette::WindowText);
    }
    painter->restore();
    return true;
}

void StylePlain::drawComboLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // Asked through proxy(), so it is the rectangle comboBoxRect lays out, and the label ends
    // before the arrow.
    QRect edit = proxy()->subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
    painter->save();
    // Set before the field is moved below. The clip keeps the original place, so text pushed aside
    // by an icon is cut off at the field's end and does not run into the arrow.
    painter->setClipRect(edit);
    if (!combo->currentIcon.isNull()) {
        const QIcon::Mode mode = (option->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        const QPixmap pixmap = combo->currentIcon.pixmap(combo->iconSize, painter->device()->devicePixelRatio(), mode);
        const int iconWidth = combo->iconSize.width();
        // Two pixels of space on each side of the icon, at the leading end of the field: an icon
        // 16 wide takes 20, and the text then moves by 20, to the left in a right-to-left layout.
        const QRect iconBox =
            alignedRect(option->direction, Qt::AlignLeft | Qt::AlignVCenter, QSize(iconWidth + 4, edit.height()), edit);
        // The editing area is Base-coloured, so the icon's strip is filled to match.
        if (combo->editable)
            painter->fillRect(iconBox, option->palette.brush(QPalette::Base));
        drawItemPixmap(painter, iconBox, Qt::AlignCenter, pixmap);
        const int shift = option->direction == Qt::RightToLeft ? -(iconWidth + 4) : iconWidth + 4;
        edit.translate(shift, 0);
    }
    // An editable box shows its text in its own line edit; drawing it here too would double it.
    if (!combo->currentText.isEmpty() && !combo->editable) {
        painter->setPen(option->palette.color((option->state & State_Enabled) ? QPalette::Active : QPalette::Disabled,
                                              QPalette::Text));
        // With NoRole, drawItemText keeps the pen set just above; a real role would replace it
        // with a palette colour.
        drawItemText(painter, edit.adjusted(1, 0, -1, 0),
                     visualAlignment(option->direction, Qt::AlignLeft | Qt::AlignVCenter), option->palette,
                     option->state & State_Enabled, combo->currentText, QPalette::NoRole);
    }
    painter->restore();
}

// Plain frames use the Shadow colour where the common style uses the
// foreground colour.
void StylePlain::drawShapedFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const QRect& r = option->rect;
    const QPalette& pal = option->palette;
    enum class Shadow { Plain, Raised, Sunken };
    // Sunken wins if both flags are set, and neither flag means a plain frame.
    const Shadow shadow = (option->state & State_Sunken)   ? Shadow::Sunken
                          : (option->state & State_Raised) ? Shadow::Raised
                                                           : Shadow::Plain;
    const bool sunken = shadow == Shadow::Sunken;
    const int lw = frame->lineWidth;
    const int mlw = frame->midLineWidth;
    const QColor shadowColour = pal.color(QPalette::Shadow);

    switch (frame->frameShape) {
    case QFrame::Box:
        // The pattern for the framed shapes: plain frames are an even rectangle in the Shadow
        // colour, the others get Qt's light and dark shading from the palette.
        if (shadow == Shadow::Plain)
            qDrawPlainRect(painter, r, shadowColour, lw);
        else
            qDrawShadeRect(painter, r, pal, sunken, lw, mlw);
        break;
    case QFrame::Panel:
        if (shadow == Shadow::Plain)
            qDrawPlainRect(painter, r, shadowColour, lw);
        else
            qDrawShadePanel(painter, r, pal, sunken, lw);
        break;
    case QFrame::WinPanel:
        // The line width counts for the plain form only; qDrawWinPanel takes none.
        if (shadow == Shadow::Plain)
            qDrawPlainRect(painter, r, shadowColour, lw);
        else
            qDrawWinPanel(painter, r, pal, sunken);
        break;
    case QFrame::HLine:
    case QFrame::VLine: {
        QPoint p1, p2;
        // A line frame runs through the middle of its rectangle, along the full width or the full
        // height.
        if (frame->frameShape == QFrame::HLine) {
            p1 = QPoint(r.left(), r.height() / 2);
            p2 = QPoint(r.left() + r.width(), p1.y());
        } else {
            p1 = QPoint(r.left() + r.width() / 2, 0);
            p2 = QPoint(p1.x(), r.height());
        }
        if (shadow == Shadow::Plain) {
            const QPen pen = painter->pen();
            // The pen carries the line width here, whereas the shaded form takes it as an
            // argument.
            painter->setPen(QPen(pal.brush(QPalette::Shadow), lw));
            painter->drawLine(p1, p2);
            painter->setPen(pen);
        } else {
            qDrawShadeLine(painter, p1, p2, pal, sunken, lw, mlw);
        }
        break;
    }
    case QFrame::StyledPanel:
        // The widget's style may be another one than this, for example one that applies a style
        // sheet, and it must have its say. Without a widget the proxy is asked.
        if (widget)
            widget->style()->drawPrimitive(PE_Frame, option, painter, widget);
        else
            proxy()->drawPrimitive(PE_Frame, option, painter);
        break;
    // Shapes not listed, such as a frame set to none, paint nothing.
    default: break;
    }
}

void StylePlain::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    // The same pattern as in drawControl: the cast is checked here, the helpers use their option
    // without testing it, and a mismatch falls through to the base style. Sliders and scroll bars
    // share one option type.
    switch (control) {
    case CC_ComboBox:
        if (qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            drawComboBox(option, painter, widget);
            return;
        }
        break;
    case CC_Slider:
        if (qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawSlider(option, painter, widget);
            return;
        }
        break;
    case CC_ToolButton:
        if (qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            drawToolButton(option, painter, widget);
            return;
        }
        break;
    case CC_ScrollBar:
        if (qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(option, painter, widget);
            return;
        }
        break;
    case CC_SpinBox:
        if (qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
            drawSpinBox(option, painter, widget);
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void StylePlain::drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // Callers may ask for single sub-controls, so each part is drawn only when its flag is set.
    if (option->subControls & SC_ComboBoxFrame) {
        // Grown by one so that the panel's outline falls on the box's edge.
        const QRect panel = grown(option->rect, 1);
        drawFlatPanel(painter, option, &panel, false);
    }
    if (option->subControls & SC_ComboBoxArrow) {
        const QRect a = proxy()->subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
        const QPen pen = painter->pen();
        painter->setPen(thinPen(option->palette.color(QPalette::Shadow)));
        // The dividing line stands on the first column of the arrow's box, over the panel drawn
        // before it.
        painter->drawLine(a.left(), a.top(), a.left(), a.bottom());
        painter->setPen(pen);
        QStyleOptionComboBox arrow(*combo);
        // Hover, press and focus flags are removed, so the arrow looks the same in all of them and
        // changes only when the box is disabled.
        arrow.state &= State_Enabled;
        // With a unit of 16 and a frame the arrow's box is 18 wide, which leaves 12 for the arrow.
        arrow.rect = inset(a, scaled(3));
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
}

// A thin groove and a solid block for the handle; no tick marks.
void StylePlain::drawSlider(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const QPalette& pal = option->palette;
    const State s = option->state;
    const int k1 = scaled(1), k2 = scaled(2), k4 = scaled(4);
    const QPen pen = painter->pen();
    if (option->subControls & SC_SliderGroove) {
        const QRect groove = proxy()->subControlRect(CC_Slider, option, SC_SliderGroove, widget);
        QRect band;
        if (slider->orientation == Qt::Horizontal) {
            // The band is centred on the groove's middle. With a unit of 16 and rows 0 to 20, g is
            // 10, the band covers rows 8 to 11, and the outline is drawn one pixel lower.
            const int g = (groove.top() + groove.bottom()) / 2;
            band = box(groove.left(), g - k2, groove.right(), g - k2 + k4 - 1);
        } else {
            const int g = (groove.left() + groove.right()) / 2;
            band = box(g - k2, groove.top(), g - k2 + k4 - 1, groove.bottom());
        }
        outline(painter, band.translated(0, 1), pal.color(QPalette::Shadow));
    }
    if (option->subControls & SC_SliderHandle) {
        QRect handle = proxy()->subControlRect(CC_Slider, option, SC_SliderHandle, widget);
        // The handle gives up k1 at the top and bottom, and the block is then inset by k2 on all
        // sides. That leaves room for the pressed outline, which is drawn outside the block.
        handle.adjust(0, k1, 0, -k1);
        const QRect block = inset(handle, k2);
        if ((s & State_MouseOver) && (s & State_Enabled)) {
            // The hover colour is translucent, so an opaque Button layer goes under it. Without
            // that the groove would show through the handle.
            painter->fillRect(block, pal.brush(QPalette::Button));
            painter->fillRect(block, withAlpha(pal.color(QPalette::ButtonText), 0.8));
        } else {
            painter->fillRect(block, pal.color(QPalette::Shadow));
        }
        if (s & State_Sunken)
            outline(painter, grown(block, 1), pal.color(QPalette::Highlight), k1);
    }
    // Put back before the focus frame, which should start from the caller's pen and not from an
    // outline's.
    painter->setPen(pen);
    if (s & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*option);
        focus.rect = subElementRect(SE_SliderFocusRect, option, widget);
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

void StylePlain::drawToolButton(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    const QRect button = proxy()->subControlRect(CC_ToolButton, option, SC_ToolButton, widget);
    QRect menuArea = proxy()->subControlRect(CC_ToolButton, option, SC_ToolButtonMenu, widget);
    const State s = option->state;
    const bool autoRaise = s & State_AutoRaise;
    const bool menuPopup = tb->features & QStyleOptionToolButton::MenuButtonPopup;

    // The button and its menu arrow each get their own flags. Both start as not pressed, and the
    // press is given back below according to which part is active.
    State bflags = s & ~State_Sunken;
    // An auto-raise button counts as raised only while the pointer is over it and it is enabled.
    if (autoRaise && !((s & State_MouseOver) && (s & State_Enabled)))
        bflags &= ~State_Raised;
    State mflags = s & ~State_Sunken;
    if (s & State_Sunken) {
        // Pressing the button part makes both parts look pressed. Pressing the arrow presses only
        // the arrow, and the button part merely looks hovered.
        if (option->activeSubControls & SC_ToolButton) {
            bflags |= State_Sunken;
            mflags |= State_MouseOver | State_Sunken;
        } else if (option->activeSubControls & SC_ToolButtonMenu) {
            mflags |= State_Sunken;
            bflags |= State_MouseOver;
        }
    }

    // A bare option reused for the panel, the drop-down part and the arrow. Only its rectangle and
    // state change, so each use has to set what it needs.
    QStyleOption tool(0);
    tool.palette = tb->palette;
    // An ordinary button always gets its bevel. An auto-raise button gets a panel only while
    // raised, pressed or switched on, and not when it has a separate menu part.
    if ((option->subControls & SC_ToolButton) &&
        (!autoRaise || ((s & (State_Raised | State_Sunken | State_On)) && !menuPopup))) {
        tool.rect = option->rect;
        tool.state = bflags;
        proxy()->drawPrimitive(autoRaise ? PE_PanelButtonTool : PE_PanelButtonBevel, &tool, painter, widget);
    }
    if (s & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*tb);
        // The frame stays inside the outline and, with a separate menu part, stops before the
        // arrow.
        focus.rect = inset(option->rect, 3);
        if (menuPopup)
            focus.rect.adjust(0, 0, -proxy()->pixelMetric(PM_MenuButtonIndicator, tb, widget), 0);
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }

    QStyleOptionToolButton label(*tb);
    // The label of an ordinary button never receives the pressed flag, so the base style does not
    // treat its contents as pressed; an auto-raise button passes the flag on.
    label.state = autoRaise ? bflags : (bflags & ~State_Sunken);
    label.rect = inset(button, 2);
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);

    if (option->subControls & SC_ToolButtonMenu) {
        tool.rect = menuArea;
        tool.state = mflags;
        if (autoRaise) {
            proxy()->drawPrimitive(PE_IndicatorButtonDropDown, &tool, painter, widget);
        } else {
            // The menu part is widened by two pixels to make room for the dividing lines, and the
            // rectangles below build on the widened box.
            menuArea.setLeft(menuArea.left() - 2);
            // The flags differ only when the arrow alone is pressed; after a press on the button
            // part both are sunken. The bevel is drawn at full button size with the menu's flags,
            // and the clip lets only the menu part of it through.
            if ((bflags ^ mflags) & State_Sunken) {
                // Only the pressed part looks pressed.
                painter->save();
                painter->setClipRect(menuArea);
                QStyleOption bevel(tool);
                bevel.rect = option->rect;
                proxy()->drawPrimitive(PE_PanelButtonBevel, &bevel, painter, nullptr);
                painter->restore();
            }
            const QPen pen = painter->pen();
            // A dark line with a light one to its left forms an engraved divider, kept three
            // pixels short at both ends.
            painter->setPen(thinPen(tb->palette.color(QPalette::Dark)));
            painter->drawLine(menuArea.left(), menuArea.top() + 3, menuArea.left(), menuArea.bottom() - 3);
            painter->setPen(thinPen(tb->palette.color(QPalette::Light)));
            painter->drawLine(menuArea.left() - 1, menuArea.top() + 3, menuArea.left() - 1, menuArea.bottom() - 3);
            painter->setPen(pen);
            tool.rect = box(menuArea.left() + 2, menuArea.top() + 3, menuArea.right() - 2, menuArea.bottom() - 1);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &tool, painter, widget);
        }
    } else if (tb->features & QStyleOptionToolButton::HasMenu) {
        // A menu without a part of its own is marked by a small arrow in the bottom-right corner.
        // For a button of 40 x 30 at the origin and an indicator width of 12, it covers columns 31
        // to 37 and rows 22 to 28.
        const int b = proxy()->pixelMetric(PM_MenuButtonIndicator, tb, widget);
        const int x2 = option->rect.right();
        const int height = option->rect.height();
        QStyleOptionToolButton arrow(*tb);
        arrow.rect = box(x2 + 4 - b, height + 4 - b, x2 - 2, height - 2);
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
}

void StylePlain::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const QPalette& pal = option->palette;
    const State s = option->state;
    // True wherever the pointer is on the bar. The arrow buttons and page areas also have to be
    // the active part to be tinted; the thumb does not.
    const bool hot = (s & State_MouseOver) && (s & State_Enabled);
    const bool pressed = s & State_Sunken;
    const bool horizontal = s & State_Horizontal;
    const SubControls active = option->activeSubControls;
    const QColor h25 = highlightTimes(pal, 0.25);
    const QBrush button = pal.brush(QPalette::Button);
    const QPen pen = painter->pen();
    const auto rect = [&](SubControl sc) { return proxy()->subControlRect(CC_ScrollBar, option, sc, widget); };

    for (SubControl line : {SC_ScrollBarAddLine, SC_ScrollBarSubLine}) {
        if (!(option->subControls & line))
            continue;
        const QRect r = rect(line);
        painter->fillRect(r, button);
        if (active & line) {
            // With nothing to scroll the arrows do not react to hovering, though a press still
            // outlines them.
            if (hot && bar->maximum != bar->minimum)
                painter->fillRect(r, h25);
            if (pressed)
                outline(painter, r, pal.color(QPalette::Highlight));
        }
        QStyleOptionSlider arrow(*bar);
        arrow.state &= State_Enabled;
        // With a unit of 16, a button over pixels 0 to 16 leaves 2 to 15 for the arrow.
        arrow.rect = box(r.left() + scaled(2), r.top() + scaled(2), r.right() - scaled(1), r.bottom() - scaled(1));
        PrimitiveElement pe;
        if (line == SC_ScrollBarAddLine)
            pe = horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown;
        else
            pe = horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp;
        proxy()->drawPrimitive(pe, &arrow, painter, widget);
    }

    // An empty range is drawn as one surface across thumb and page areas. The early return has to
    // put the pen back itself.
    if (bar->maximum == bar->minimum) {
        // Nothing to scroll: a plain track without a thumb.
        painter->fillRect(rect(SC_ScrollBarSlider) | rect(SC_ScrollBarSubPage) | rect(SC_ScrollBarAddPage), button);
        painter->setPen(pen);
        return;
    }
    for (SubControl page : {SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (!(option->subControls & page))
            continue;
        const QRect r = rect(page);
        painter->fillRect(r, button);
        if (active & page) {
            if (hot)
                painter->fillRect(r, h25);
            if (pressed)
                outline(painter, r, pal.color(QPalette::Highlight));
        }
    }
    if (option->subControls & SC_ScrollBarSlider) {
        const QRect r = rect(SC_ScrollBarSlider);
        // The thumb is translucent and narrower than its track, so the track's colour goes down
        // first, under it and around it.
        painter->fillRect(r, button);
        const QRect thumb = inset(r, scaled(3));
        // ButtonText at half strength at rest and at 80 % while the pointer is anywhere on the
        // enabled bar.
        painter->fillRect(thumb, withAlpha(pal.color(QPalette::ButtonText), hot ? 0.8 : 0.5));
        if ((active & SC_ScrollBarSlider) && pressed)
            outline(painter, grown(thumb, 1), pal.color(QPalette::Highlight), scaled(1));
    }
    painter->setPen(pen);
}

void StylePlain::drawSpinBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    const QPalette& pal = option->palette;
    const State s = option->state;
    const bool hot = (s & State_Enabled) && (s & State_MouseOver);
    // Unlike in the slider and scroll bar, a disabled box shows no press at all.
    const bool pressed = (s & State_Enabled) && (s & State_Sunken);
    const SubControls active = option->activeSubControls;
    const QColor shadow = pal.color(QPalette::Shadow);
    const QRect& r = option->rect;
    const QPen pen = painter->pen();

    if (spin->frame && (option->subControls & SC_SpinBoxFrame)) {
        // The right edge lies outside the widget: the buttons close the frame.
        outline(painter, box(r.left(), r.top(), r.right() + 2, r.bottom()), shadow);
    }
    // Kept for the end of the method, where a pressed up button is outlined again. It stays
    // invalid when the button was not asked for.
    QRect upBox;
    if (option->subControls & SC_SpinBoxUp) {
        const QRect u = proxy()->subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget);
        if (hot && (active & SC_SpinBoxUp))
            painter->fillRect(box(u.left() + 1, u.top(), u.right(), u.bottom()), h30(pal));
        // Grown so that neighbouring lines coincide. In a framed 100 x 24 box with a unit of 16
        // the button covers columns 82 to 98 and rows 1 to 11; the outline then runs along row 0,
        // the top of the frame, and column 99, the last of the box. Its bottom falls on row 12,
        // the first row of the down button.
        upBox = box(u.left(), u.top() - 1, u.right() + 1, u.bottom() + 1);
        outline(painter, upBox, shadow);
        QStyleOptionSpinBox arrow(*spin);
        arrow.state &= State_Enabled;
        // Moved in from the left only, to keep the arrow clear of the dividing line.
        arrow.rect = box(u.left() + scaled(2), u.top(), u.right(), u.bottom());
        proxy()->drawPrimitive(PE_IndicatorArrowUp, &arrow, painter, widget);
    }
    if (option->subControls & SC_SpinBoxDown) {
        const QRect dn = proxy()->subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget);
        if (hot && (active & SC_SpinBoxDown))
            painter->fillRect(box(dn.left(), dn.top(), dn.right(), dn.bottom() + 1), h30(pal));
        const bool downPressed = pressed && (active & SC_SpinBoxDown);
        // The top edge falls on the row that the up button's outline has already used, so the two
        // share one line. This colour wins there, which is why a pressed up button is outlined
        // again below.
        outline(painter, box(dn.left(), dn.top(), dn.right() + 1, dn.bottom() + 2),
                downPressed ? pal.color(QPalette::Highlight) : shadow);
        QStyleOptionSpinBox arrow(*spin);
        arrow.state &= State_Enabled;
        // Shifted down as a whole by scaled(1), on top of the same left offset as the up arrow.
        arrow.rect = box(dn.left() + scaled(2), dn.top() + scaled(1), dn.right(), dn.bottom() + scaled(1));
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
    // The pressed up button's outline lies over the down button's.
    if (pressed && (active & SC_SpinBoxUp) && upBox.isValid())
        outline(painter, upBox, pal.color(QPalette::Highlight));
    // The outlines above change the pen, and the caller gets its own back.
    painter->setPen(pen);
}
