// The plain style's primitive elements: frames, panels, indicators, arrows.
#include "style/StylePlain.h"
#include "style/StylePlain_p.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <QTableView>
#include <qdrawutil.h>

#include <algorithm>

using namespace plain;

// Paints the small building blocks of a Qt style. Calls come in through drawPrimitive, which sends
// arrows to one helper, hands larger elements to others and paints the simple ones in place.
// Arrows, check boxes and radio buttons are rendered into pixmaps shared through QPixmapCache, so
// what they look like must follow from the cache key. Nested elements, such as the arrow of a tree
// branch, are requested through proxy() and so can come back into drawPrimitive as another
// element. Elements not handled here, and several whose option has an unexpected type, go on to
// QProxyStyle.
QDialogButtonBox* plainDialogButtonBox(const QWidget* w);

namespace {

// Key of a cached indicator pixmap: one pixmap per distinct appearance.
QString indicatorKey(const QString& name, const QStyleOption* option, QSize size, int extra = -1)
{
    // Only complex options carry active subcontrols; for other options the field stays 0, so it
    // adds nothing to the key.
    uint active = 0;
    if (const auto* complex = qstyleoption_cast<const QStyleOptionComplex*>(option))
        active = uint(complex->activeSubControls);
    // The state and the palette's cache key are part of the text, so a hovered, pressed or
    // recoloured indicator gets its own pixmap. The name is inserted first and must not contain a
    // percent sign followed by a digit, or a later arg() would replace that instead. A 16 by 16
    // indicator without an extra value ends in "-16x16--1".
    return QStringLiteral("$qt_ia-%1-%2-%3-%4-%5-%6x%7-%8")
        .arg(name)
        .arg(uint(option->state), 0, 16)
        .arg(int(option->direction))
        .arg(active, 0, 16)
        .arg(option->palette.cacheKey())
        .arg(size.width())
        .arg(size.height())
        .arg(extra);
}

// Tells the four directional arrows from the rest. The header's sort arrow is not among them:
// drawPrimitive turns it into an up or down arrow first and then calls again.
bool isArrow(QStyle::PrimitiveElement pe)
{
    return pe == QStyle::PE_IndicatorArrowDown || pe == QStyle::PE_IndicatorArrowLeft ||
           pe == QStyle::PE_IndicatorArrowRight || pe == QStyle::PE_IndicatorArrowUp;
}

}  // namespace

// Paints a borderless or bordered panel in layers: base fill, tint for a checked state, tint for
// hovering, outline. With flat set, the base fill and the Shadow outline are left out, so whatever
// is already painted stays visible and a panel at rest draws nothing.
void StylePlain::drawFlatPanel(QPainter* painter, const QStyleOption* option, const QRect* rect, bool flat) const
{
    // A null rect means the option's own rectangle.
    const QRect b = rect ? *rect : option->rect;
    const QStyle::State s = option->state;
    const QPalette& pal = option->palette;
    const QPen pen = painter->pen();
    if (!flat)
        painter->fillRect(b, pal.brush(QPalette::Button));
    // Disabled panels get no tint. The two tints are independent: a checked panel under the mouse
    // gets both, the hover one second and inset by 1.
    if (s & State_Enabled) {
        if (s & State_On)
            painter->fillRect(b, h30(pal));
        if (s & State_MouseOver)
            painter->fillRect(inset(b, 1), h30(pal));
    }
    // The pressed outline is drawn even for flat panels and takes the place of the Shadow one.
    if (s & State_Sunken)
        outline(painter, inset(b, 1), pal.color(QPalette::Highlight));
    else if (!flat)
        outline(painter, inset(b, 1), pal.color(QPalette::Shadow));
    painter->setPen(pen);
}

// Draws the mark as two joined lines whose lengths follow the width of rect, while the pen and the
// starting offset follow the small icon size. The pen and the antialiasing hint are put back at
// the end, so callers can go on painting.
void StylePlain::drawCheckMark(QPainter* painter, const QStyleOption* option, const QRect& rect) const
{
    const qreal m = d->smallIconSize;
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    const QPen pen = painter->pen();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The pen grows with the icon size: at 16 it is 1.5 wide.
    painter->setPen(QPen(option->palette.text(), m * 0.09375, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));

    // A short stroke down to the right, then a long one up to the right.
    const QPointF start(rect.left() + m * 0.125, (rect.top() + rect.bottom()) / 2 + m * 0.03125);
    // For a rect at the origin, 16 by 16, with an icon size of 16: the start is (2, 7.5), because
    // (0 + 15) / 2 is an integer division. The short stroke goes 3.56 down and right to about
    // (5.56, 11.06), the long one 8 up and right to about (13.56, 3.06).
    const int w = rect.width();
    const float down = float(w) * 2.0f / 9.0f;
    const int up = w / 2;
    const QPointF corner = start + QPointF(down, down);
    painter->drawLine(start, corner);
    painter->drawLine(corner, corner + QPointF(up, -up));

    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// Arrows are painted once per appearance at three times their size and
// scaled down smoothly, which gives soft, even edges at any size.
void StylePlain::drawArrow(PrimitiveElement pe, const QStyleOption* option, QPainter* painter) const
{
    const QRect& r = option->rect;
    // A side of 1 would make q below 0 and leave an image without pixels, so such rectangles draw
    // nothing.
    if (r.width() < 2 || r.height() < 2)
        return;
    const int size = std::min(r.width(), r.height());
    // All four directions use the same name, so the element passed as the extra value is what
    // keeps their pixmaps apart.
    const QString key = indicatorKey(QStringLiteral("StylePlain"), option, QSize(size, size), int(pe));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // q is size rounded down to an even number, s the side of the enlarged image, b the margin
        // of the triangle and c the middle. A size of 9 gives q = 8, s = 24, b = 4 and c = 12, so
        // the down arrow has its corners at (4, 12), (12, 20) and (20, 12).
        const int q = 2 * (size / 2);
        const int s = 3 * q;
        const int b = s / 5;
        const int c = s / 2;
        QPolygon triangle;
        switch (pe) {
        case PE_IndicatorArrowDown: triangle << QPoint(b, c) << QPoint(c, s - b) << QPoint(s - b, c); break;
        case PE_IndicatorArrowLeft: triangle << QPoint(c, b) << QPoint(b, c) << QPoint(c, s - b); break;
        case PE_IndicatorArrowRight: triangle << QPoint(c, s - b) << QPoint(s - b, c) << QPoint(c, b); break;
        default: triangle << QPoint(b, c) << QPoint(c, b) << QPoint(s - b, c); break;
        }
        const QRect bounds = triangle.boundingRect();
        QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be cleared before the translucent edges
        // are painted.
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is scaled.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            // Each triangle fills only one half of the image, so it is moved to the middle. For
            // the down arrow of size 9 the bounds run from 4 to 20 across and 12 to 20 down, which
            // gives a shift of (-1, -5).
            p.translate(c - (bounds.left() + bounds.right()) / 2 - 1, c - (bounds.top() + bounds.bottom()) / 2 - 1);
            const QColor colour = option->palette.color(QPalette::ButtonText);
            p.setBrush(option->palette.brush(QPalette::ButtonText));
            // The outline has the same colour as the fill and thickens the triangle while rounding
            // its corners. At an icon size of 16 it is 5 wide here, about 1.7 after scaling down.
            p.setPen(QPen(colour, float(d->smallIconSize) * 0.3125f, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolygon(triangle);
        }
        pixmap = QPixmap::fromImage(image.scaled(q, q, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The result of the insertion does not matter for this call: the local pixmap is drawn
        // either way, and a pixmap that was not kept is rendered again next time.
        QPixmapCache::insert(key, pixmap);
    }
    // Centres the square in the rectangle. In one of 20 by 9 the size is 9 and the pixmap starts 5
    // pixels from the left.
    painter->drawPixmap(r.left() + (r.width() - size) / 2, r.top() + (r.height() - size) / 2, pixmap);
}

// Check boxes, radio buttons and menu check marks: drawn once per
// appearance into a pixmap, or straight onto a painter that scales or
// rotates (a cached pixmap would blur there).
void StylePlain::drawCachedIndicator(const char* name, const QStyleOption* option, QPainter* painter,
                                     const std::function<void(QPainter*, const QStyleOption*)>& draw) const
{
    // A painter that merely translates passes this test and uses the cache; scaling, rotation,
    // shearing and projection call draw directly with the original option.
    if (painter->deviceTransform().type() > QTransform::TxTranslate) {
        draw(painter, option);
        return;
    }
    const QRect& r = option->rect;
    if (r.isEmpty())
        return;
    // The name keeps a check box and a radio button of equal size and state from sharing a pixmap.
    // The position is left out of the key, since the pixmap is rendered at the origin.
    const QString key = indicatorKey(QLatin1String(name), option, r.size());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            // This copies the base part of the option and no more. A draw function may therefore
            // use the rectangle, state, palette and direction, but a cast to a button option would
            // fail here even though it succeeds on the direct path above.
            QStyleOption local(*option);
            local.rect = QRect(QPoint(0, 0), r.size());
            draw(&p, &local);
        }
        pixmap = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(r.topLeft(), pixmap);
}

// Paints the box from the outside in and the mark last, so that the mark lies over the hover tint.
// It reads base option fields only, as drawCachedIndicator requires.
void StylePlain::drawCheckBox(QPainter* painter, const QStyleOption* option) const
{
    const QRect& b = option->rect;
    const QPalette& pal = option->palette;
    const State s = option->state;
    outline(painter, b, pal.color(QPalette::Shadow));
    painter->fillRect(inset(b, 1), pal.brush(QPalette::Base));
    // Hovering paints over the Shadow outline and tints the Base fill, so this has to follow both.
    if ((s & State_MouseOver) && (s & State_Enabled)) {
        outline(painter, b, pal.color(QPalette::Highlight));
        painter->fillRect(inset(b, 1), highlightTimes(pal, 0.2));
    }
    // A partially checked box and one being pressed show the full mark.
    if ((s & State_On) || ((s & State_Enabled) && (s & State_Sunken)) || (s & State_NoChange))
        drawCheckMark(painter, option, b);
}

// Paints a ring, a hover ring over it and then the dot. Like drawCheckBox, it uses nothing beyond
// the base fields of the option.
void StylePlain::drawRadioButton(QPainter* painter, const QStyleOption* option) const
{
    const QRect& b = option->rect;
    const QPalette& pal = option->palette;
    const State s = option->state;
    const int m = d->smallIconSize;
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, true);

    // The inset is half a pixel at an icon size of 16, so a 16 by 16 button gets an ellipse from
    // 0.5 to 15.5 and its pen of width 1 stays within the rectangle.
    const qreal e = m * 0.03125;
    const QRectF ellipse(b.left() + e, b.top() + e, b.width() - 2 * e, b.height() - 2 * e);
    // The width is an integer division: icon sizes 16 to 31 give 1, and 32 gives 2. Below 16 it is
    // 0, which Qt draws as a cosmetic line one pixel wide.
    painter->setPen(QPen(pal.color(QPalette::Text), m / 16));
    painter->setBrush(pal.brush(QPalette::Base));
    painter->drawEllipse(ellipse);
    if ((s & State_MouseOver) && (s & State_Enabled)) {
        painter->setPen(QPen(pal.color(QPalette::Highlight), m / 16));
        painter->setBrush(highlightTimes(pal, 0.2));
        painter->drawEllipse(ellipse);
    }
    if ((s & State_On) || ((s & State_Enabled) && (s & State_Sunken))) {
        QColor dot = pal.color(QPalette::Text);
        // A pressed button shows the dot at half its opacity, whether or not it is already
        // checked.
        if (s & State_Sunken)
            dot.setAlphaF(dot.alphaF() * 0.5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        // At an icon size of 16 the dot lies 2.5 inside the ring, which leaves a diameter of 10 in
        // a 16 by 16 button.
        const qreal f = float(m) * 0.15625f;
        painter->drawEllipse(ellipse.adjusted(f, f, -f, -f));
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// Tree branches: an arrow for items with children, solid lines in the
// Window colour for the rest.
void StylePlain::drawBranch(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (!item) {
        QProxyStyle::drawPrimitive(PE_IndicatorBranch, option, painter, widget);
        return;
    }
    const QRect& r = option->rect;
    const State s = option->state;
    const int mh = r.left() + r.width() / 2;
    const int mv = r.top() + r.height() / 2;
    // These are the ends of the lines around the centre: bh and ah to the left and right of it, bv
    // and av above and below. Without children they all meet in the centre; an arrow moves them
    // apart.
    int bh = mh, ah = mh, bv = mv, av = mv;
    if (s & State_Children) {
        const int dw = item->decorationSize.width();
        // A decoration 9 wide gives k = 4 and a square reaching from 4 pixels before the centre to
        // 4 after it.
        const int k = dw / 2;
        const QRect square(mh - k, mv - k, dw, dw);
        PrimitiveElement arrow = PE_IndicatorArrowRight;
        if (s & State_Open)
            arrow = PE_IndicatorArrowDown;
        else if (option->direction == Qt::RightToLeft)
            arrow = PE_IndicatorArrowLeft;
        QStyleOptionViewItem copy(*item);
        copy.rect = inset(square, scaled(2));
        // Going through the proxy lets a style wrapped around this one replace the arrow.
        // Otherwise the call returns to drawPrimitive and ends in drawArrow.
        proxy()->drawPrimitive(arrow, &copy, painter, widget);
        if ((s & State_MouseOver) && (s & State_Enabled))
            painter->fillRect(square, highlightTimes(option->palette, 0.2));
        bh = mh - k - 2;
        bv = mv - k - 2;
        ah = mh + k - 2;
        av = mv + k - 2;
    }
    const QPen pen = painter->pen();
    painter->setPen(thinPen(option->palette.color(QPalette::Window)));
    // The horizontal line leads from the middle to the item, which lies to the left in
    // right-to-left layouts.
    if (s & State_Item) {
        if (option->direction == Qt::RightToLeft)
            painter->drawLine(r.left(), mv, bh, mv);
        else
            painter->drawLine(ah, mv, r.right() + 1, mv);
    }
    // The line downwards is drawn only if another sibling follows. The test on av avoids a line
    // running backwards in a very low row.
    if ((s & State_Sibling) && av < r.bottom())
        painter->drawLine(mh, av, mh, r.bottom() + 1);
    // The line upwards joins the branch to the row above, and is skipped if the arrow leaves no
    // room for it.
    if ((s & (State_Open | State_Children | State_Item | State_Sibling)) && bv > r.top())
        painter->drawLine(mh, r.top(), mh, bv);
    painter->setPen(pen);
}

// Rows of trees and lists: hovered rows show the inset tint, selected rows a
// full tint, both in the application's Highlight colour; only column 0 gets
// the panel. Tables keep the base look.
void StylePlain::drawItemViewPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    // Without a view and a view item option the code below has nothing to read its selection
    // settings from, so the base style takes over.
    if (!view || qobject_cast<const QTableView*>(widget) || !item) {
        QProxyStyle::drawPrimitive(PE_PanelItemViewItem, option, painter, widget);
        return;
    }
    const QRect& r = option->rect;
    if (item->features & QStyleOptionViewItem::Alternate)
        painter->fillRect(r, option->palette.brush(QPalette::AlternateBase));
    // The item's own brush goes over the alternating row colour. Moving the brush origin makes a
    // textured brush start at the item's corner, and it is put back for whatever is painted next.
    if (item->backgroundBrush.style() != Qt::NoBrush) {
        const QPointF origin = painter->brushOrigin();
        painter->setBrushOrigin(r.topLeft());
        painter->fillRect(r, item->backgroundBrush);
        painter->setBrushOrigin(origin);
    }
    // A view that does not allow selection gives no hover feedback either.
    const bool hover = (option->state & State_MouseOver) && view->selectionMode() != QAbstractItemView::NoSelection;
    const bool selected = option->state & State_Selected;
    // This width serves only as a test below; the panel itself covers the item's rectangle.
    const int sectionWidth =
        (item->showDecorationSelected || view->selectionBehavior() == QAbstractItemView::SelectRows)
            ? r.width()
            : proxy()->subElementRect(SE_ItemViewItemFocusRect, option, widget).width() + 2;
    if ((hover || selected) && sectionWidth > 0 && item->index.column() == 0) {
        QStyleOptionViewItem copy(*item);
        copy.palette = QApplication::palette();
        // The enlargement makes up for the inset by 1 with which drawFlatPanel paints its hover
        // tint.
        copy.rect = grown(r, 1);
        // drawFlatPanel does not look at State_Selected, so the selection is passed on as State_On
        // to get the full tint.
        if (selected)
            copy.state |= State_On;
        // The panel must be flat: a base fill would cover the backgrounds painted above.
        drawFlatPanel(painter, &copy, nullptr, true);
    }
}

// Chooses between a bevel and a flat panel for tool buttons. AutoRaise buttons get the flat panel,
// the others the bevel, and a button that is neither raised, pressed nor checked draws nothing.
void StylePlain::drawToolButtonPanel(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const State s = option->state;
    const QPalette& pal = option->palette;
    const QRect& r = option->rect;
    const bool down = s & (State_Sunken | State_On);

    // The float and close buttons of a floating dock keep a bevel.
    if (widget && widget->inherits("QDockWidgetTitleButton") && widget->parentWidget() &&
        widget->parentWidget()->isWindow()) {
        const QBrush button = pal.brush(QPalette::Button);
        qDrawWinButton(painter, box(r.left() + 1, r.top() + 1, r.right(), r.bottom()), pal, down, &button);
        return;
    }
    QBrush fill = pal.brush(QPalette::Button);
    const State hovering = State_Enabled | State_MouseOver | State_AutoRaise;
    // A checked button that is not held down gets a dithered fill. It matters for the bevel at the
    // end; the flat panel does its own tinting.
    if ((s & State_On) && !(s & State_Sunken) && (s & hovering) != hovering)
        fill = QBrush(pal.color(QPalette::Light), Qt::Dense4Pattern);
    if (!(s & (State_Raised | State_Sunken | State_On)))
        return;
    if (s & State_AutoRaise)
        drawFlatPanel(painter, option, nullptr, true);
    else
        qDrawWinButton(painter, r, pal, down, pe == PE_PanelButtonTool ? &fill : nullptr);
}

// Paints the background of a push button in one of three ways: a plain dark frame for a pressed
// default button, a bevel for other raised, pressed or checked ones, and a bare fill for the rest.
void StylePlain::drawCommandPanel(const QStyleOption* option, QPainter* painter) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const State s = option->state;
    const QPalette& pal = option->palette;
    const QBrush fill = ((s & State_On) && !(s & State_Sunken)) ? QBrush(pal.color(QPalette::Light), Qt::Dense4Pattern)
                                                                : pal.brush(QPalette::Button);
    if (button && (button->features & QStyleOptionButton::DefaultButton) && (s & State_Sunken)) {
        painter->save();
        painter->setPen(thinPen(pal.color(QPalette::Dark)));
        painter->setBrush(fill);
        // drawRect with a pen reaches one pixel beyond the given width and height, so both are
        // reduced by 1 to stay inside the option's rectangle.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    } else if (s & (State_Raised | State_Sunken | State_On)) {
        qDrawWinButton(painter, option->rect, pal, s & (State_Sunken | State_On), &fill);
    } else {
        painter->fillRect(option->rect, fill);
    }
}

// Handled elements return from their case. A case that breaks, mostly because the option is not of
// the type it needs, reaches the base style at the end.
void StylePlain::drawPrimitive(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const QRect& r = option->rect;
    const QPalette& pal = option->palette;
    const State s = option->state;

    if (isArrow(pe)) {
        drawArrow(pe, option, painter);
        return;
    }
    switch (pe) {
    case PE_Frame:
    case PE_FrameMenu:
        outline(painter, inset(r, 1), pal.color(QPalette::Base));
        outline(painter, r, pal.color(QPalette::Shadow));
        return;
    case PE_FrameGroupBox:
    case PE_FrameDefaultButton:
    case PE_FrameLineEdit: outline(painter, r, pal.color(QPalette::Shadow)); return;
    case PE_FrameButtonTool:
    case PE_PanelButtonTool: drawToolButtonPanel(pe, option, painter, widget); return;
    case PE_FrameTabBarBase:
        if (const auto* base = qstyleoption_cast<const QStyleOptionTabBarBase*>(option)) {
            const QPen pen = painter->pen();
            // The shape decides which edge gets the line: top for North, bottom for South, left
            // for West and right for East.
            switch (base->shape) {
            case QTabBar::RoundedNorth:
            case QTabBar::TriangularNorth:
                painter->setPen(thinPen(pal.color(QPalette::Light)));
                painter->drawLine(r.left(), r.top(), r.right(), r.top());
                break;
            case QTabBar::RoundedSouth:
            case QTabBar::TriangularSouth:
                painter->setPen(thinPen(pal.color(QPalette::Shadow)));
                painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
                break;
            case QTabBar::RoundedWest:
            case QTabBar::TriangularWest:
                painter->setPen(thinPen(pal.color(QPalette::Light)));
                painter->drawLine(r.left(), r.top(), r.left(), r.bottom());
                break;
            case QTabBar::RoundedEast:
            case QTabBar::TriangularEast:
                painter->setPen(thinPen(pal.color(QPalette::Dark)));
                painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
                break;
            }
            painter->setPen(pen);
            return;
        }
        break;
    case PE_PanelButtonCommand: drawCommandPanel(option, painter); return;
    case PE_PanelButtonBevel: drawFlatPanel(painter, option, nullptr, false); return;
    case PE_PanelLineEdit:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            // The fill comes first because it would otherwise cover the frame. A line width of 0
            // means that no frame is wanted.
            painter->fillRect(r, pal.brush(QPalette::Base));
            if (frame->lineWidth > 0)
                proxy()->drawPrimitive(PE_FrameLineEdit, option, painter, widget);
            return;
        }
        break;
    case PE_IndicatorBranch: drawBranch(option, painter, widget); return;
    case PE_IndicatorCheckBox:
        // The cast is just a check of the type; the drawing function receives the base option.
        if (qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawCachedIndicator("checkbox", option, painter,
                                [this](QPainter* p, const QStyleOption* o) { drawCheckBox(p, o); });
            return;
        }
        break;
    case PE_IndicatorRadioButton:
        if (qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawCachedIndicator("radiobutton", option, painter,
                                [this](QPainter* p, const QStyleOption* o) { drawRadioButton(p, o); });
            return;
        }
        break;
    case PE_IndicatorDockWidgetResizeHandle:
        if (s & State_MouseOver)
            painter->fillRect(box(r.left() + scaled(2), r.top() + scaled(2), r.right() - scaled(1),
                                  r.bottom() - scaled(1)),
                              h30(pal));
        return;
    case PE_IndicatorHeaderArrow:
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            if (header->sortIndicator == QStyleOptionHeader::None)
                return;
            QStyleOptionHeader copy(*header);
            copy.rect = inset(r, scaled(1));
            // Pressed and hovered headers need no arrow of their own. Since the state is part of
            // the cache key, dropping the other flags lets them share one pixmap.
            copy.state &= State_Enabled;
            // SortUp is shown by the arrow pointing down, and the other order by the one pointing
            // up.
            proxy()->drawPrimitive(header->sortIndicator == QStyleOptionHeader::SortUp ? PE_IndicatorArrowDown
                                                                                       : PE_IndicatorArrowUp,
                                   &copy, painter, widget);
            return;
        }
        break;
    case PE_IndicatorToolBarHandle: {
        painter->setPen(thinPen(pal.color(QPalette::Disabled, QPalette::Shadow), scaled(1)));
        // The lines run across the direction of the tool bar. For a handle from x = 0 to 9, cx is
        // 4 and, at a scale of 1, the two lines stand at 2 and 5.
        if (s & State_Horizontal) {
            const int cx = (r.left() + r.right()) / 2;
            for (int x : {cx - scaled(2), cx + scaled(1)})
                painter->drawLine(x, r.top() + scaled(2), x, r.bottom() - scaled(3));
        } else {
            const int cy = (r.top() + r.bottom()) / 2;
            for (int y : {cy - scaled(2), cy + scaled(1)})
                painter->drawLine(r.left() + scaled(2), y, r.right() - scaled(3), y);
        }
        return;
    }
    case PE_IndicatorToolBarSeparator: {
        painter->setPen(thinPen(pal.color(QPalette::Disabled, QPalette::Shadow)));
        if (s & State_Horizontal) {
            const int x = (r.left() + r.right()) / 2;
            painter->drawLine(x, r.top() + 3, x, r.bottom() - 3);
        } else {
            const int y = (r.top() + r.bottom()) / 2;
            painter->drawLine(r.left() + 3, y, r.right() - 3, y);
        }
        return;
    }
    case PE_PanelTipLabel: {
        // The pen and brush are saved around the painting, so the text of the tip can be drawn
        // with the caller's settings.
        const QPen pen = painter->pen();
        const QBrush brush = painter->brush();
        painter->fillRect(r, pal.brush(QPalette::ToolTipBase));
        outline(painter, r, pal.color(QPalette::ToolTipText));
        painter->setPen(pen);
        painter->setBrush(brush);
        return;
    }
    case PE_Widget:
        // A light message area above a Window-coloured button strip.
        if (QDialogButtonBox* buttons = plainDialogButtonBox(widget)) {
            // geometry() is relative to the button box's parent, and t is used as a height in the
            // coordinates of r. With no button box nothing is painted, and the base style is not
            // asked.
            const int t = buttons->geometry().top();
            painter->fillRect(box(r.left(), r.top(), r.right(), t), pal.brush(QPalette::Base));
            painter->fillRect(box(r.left(), t, r.right(), r.bottom()), pal.brush(QPalette::Window));
        }
        return;
    case PE_PanelItemViewItem: drawItemViewPanel(option, painter, widget); return;
    default: break;
    }
    QProxyStyle::drawPrimitive(pe, option, painter, widget);
}
