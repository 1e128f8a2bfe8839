// The plain style's private data: its unit, the screen resolution it was
// made for, and the records of the progress bars whose glow is animated.
#pragma once

#include "style/StylePlain.h"

#include <QBasicTimer>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

// One animated widget: when the current sweep of its glow started, on the
// style's clock. The record never outlives the style; its widget may go
// first, which the guarded pointer notices.
class StyleAnimation {
public:
    StyleAnimation(qint64 start, QWidget* target) : startTime(start), widget(target) {}
    virtual ~StyleAnimation() = default;

    qint64 startTime;          // milliseconds on the style's clock
    QPointer<QWidget> widget;  // null once the widget is destroyed
    bool running = true;
};

class StylePlainPrivate {
public:
    // Repaint interval of animated widgets.
    static constexpr int kAnimationIntervalMs = 45;

    int smallIconSize = 16;  // the unit m
    int dpi = 96;            // horizontal logical dots per inch, read once

    // Records in creation order, at most one per widget. The timer runs
    // exactly while the list is not empty (it stops at the first tick that
    // finds it empty).
    std::vector<std::unique_ptr<StyleAnimation>> animations;
    QBasicTimer animationTimer;
    StylePlain::Clock clock;

    qint64 now() const;
    StyleAnimation* widgetAnimation(const QWidget* widget) const;
    void stopAnimation(const QWidget* widget);
    // Replaces the record of the same widget, if any, and starts the timer
    // on `owner` when needed. Returns the record, now owned by the list.
    StyleAnimation* startAnimation(std::unique_ptr<StyleAnimation> animation, QObject* owner);
    // One tick: repaints every animated widget and drops the records of
    // widgets that are gone, hidden or minimised.
    void advanceAnimations();
};

// Drawing conventions shared by the primitives and the controls. A box is a
// rectangle of whole pixels, bounds inclusive.
namespace plain {

// A 1-pixel cosmetic pen.
inline QPen thinPen(const QColor& color, int width = 1)
{
    QPen pen(color, width);
    pen.setCosmetic(true);
    return pen;
}

// A 1-pixel line along the four edge pixels of `box`, without
// antialiasing. Leaves the pen set to `color`; the brush is kept.
inline void outline(QPainter* p, const QRect& box, const QColor& color, int width = 1)
{
    const QBrush brush = p->brush();
    p->setBrush(Qt::NoBrush);
    p->setPen(thinPen(color, width));
    p->drawRect(box.adjusted(0, 0, -1, -1));
    p->setBrush(brush);
}

// The Highlight colour with its alpha multiplied by `a` (0.3 for the hover
// and checked fills).
inline QColor highlightTimes(const QPalette& pal, qreal a)
{
    QColor c = pal.color(QPalette::Highlight);
    c.setAlphaF(c.alphaF() * a);
    return c;
}

// The Highlight colour with alpha 0.3: hover, checked and selected fills.
inline QColor h30(const QPalette& pal)
{
    QColor c = pal.color(QPalette::Highlight);
    c.setAlphaF(0.3);
    return c;
}

inline QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

inline QRect inset(const QRect& box, int k) { return box.adjusted(k, k, -k, -k); }
inline QRect grown(const QRect& box, int k) { return box.adjusted(-k, -k, k, k); }

// Box from inclusive bounds.
inline QRect box(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

}  // namespace plain
