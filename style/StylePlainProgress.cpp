// Progress-bar contents and the sweeping glow of running and busy bars.
//
// A bar between 1 and its maximum, and a busy bar (minimum and maximum 0),
// gets an animation record when it is painted. The glow then enters the
// filled part from its start, crosses it at 250 pixels a second and leaves
// it; 2g pixels after it has left (g the glow's length) a new sweep begins.
// The style's 45 ms timer repaints every animated bar while any record
// exists; a record goes when its bar is hidden, destroyed, minimised or
// unpolished, or when a sweep ends on a finished bar.
#include "style/StylePlain.h"
#include "style/StylePlain_p.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmapCache>
#include <QProgressBar>
#include <QStyleOption>

#include <algorithm>

using namespace plain;

StyleAnimation* StylePlainPrivate::widgetAnimation(const QWidget* widget) const
{
    if (!widget)
        return nullptr;
    for (const auto& animation : animations) {
        if (animation->widget == widget)
            return animation.get();
    }
    return nullptr;
}

void StylePlainPrivate::stopAnimation(const QWidget* widget)
{
    for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
        if ((*it)->widget == widget) {
            animations.erase(std::next(it).base());
            return;
        }
    }
}

StyleAnimation* StylePlainPrivate::startAnimation(std::unique_ptr<StyleAnimation> animation, QObject* owner)
{
    stopAnimation(animation->widget);
    animations.push_back(std::move(animation));
    if (!animationTimer.isActive())
        animationTimer.start(kAnimationIntervalMs, owner);
    return animations.back().get();
}

void StylePlainPrivate::advanceAnimations()
{
    for (auto i = qsizetype(animations.size()) - 1; i >= 0; --i) {
        StyleAnimation* animation = animations[size_t(i)].get();
        QWidget* w = animation->widget;
        if (w)
            w->update();
        if (!w || !w->isVisible() || w->window()->isMinimized() || !animation->running)
            animations.erase(animations.begin() + i);
    }
    if (animations.empty())
        animationTimer.stop();
}

namespace {

// The glow: white, fading out symmetrically from its middle, one pixmap per
// size shared by all bars.
QPixmap glowPixmap(QSize size, bool vertical)
{
    const QString key = QStringLiteral("progress-%1-%2").arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QLinearGradient gradient(0, 0, vertical ? 0 : size.width(), vertical ? size.height() : 0);
        static constexpr struct {
            qreal position;
            int alpha;
        } kStops[] = {{0, 0}, {0.25, 55}, {0.4, 110}, {0.5, 220}, {0.6, 110}, {0.75, 55}, {1, 0}};
        for (const auto& stop : kStops)
            gradient.setColorAt(stop.position, QColor(255, 255, 255, stop.alpha));
        QPainter p(&image);
        p.fillRect(image.rect(), gradient);
    }
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace

void StylePlain::drawProgressBarContents(const QStyleOptionProgressBar* bar, QPainter* painter,
                                         const QWidget* widget) const
{
    const bool busy = bar->minimum == 0 && bar->maximum == 0;
    const bool vertical = !(bar->state & State_Horizontal);
    const bool inverted = bar->invertedAppearance;
    const QRect& r = bar->rect;

    // 1. The bar's animation record.
    StyleAnimation* animation = nullptr;
    if (const auto* progress = qobject_cast<const QProgressBar*>(widget)) {
        auto* target = const_cast<QProgressBar*>(progress);
        const bool running = busy || (progress->value() >= 1 && progress->value() < progress->maximum());
        if (running) {
            animation = d->widgetAnimation(target);
            if (!animation) {
                animation = d->startAnimation(std::make_unique<StyleAnimation>(d->now(), target),
                                              const_cast<StylePlain*>(this));
            }
        } else {
            d->stopAnimation(target);
        }
    }

    // 2. The chunk: the filled part. Horizontal bars fill from the start of
    // the reading direction, or from its end when inverted; vertical bars
    // fill upwards, or downwards when inverted. `chunk` is the chunk as if
    // the bar filled from the left or the bottom, `placed` where it is drawn.
    const bool reverse = (bar->direction == Qt::LeftToRight) ? inverted : !inverted;
    QRect chunk = r;
    QRect placed = r;
    if (!busy) {
        const double fraction = double(std::max(bar->progress, bar->minimum) - qint64(bar->minimum)) /
                                double(std::max(qint64(bar->maximum) - bar->minimum, qint64(1)));
        if (!vertical) {
            const int n = int(fraction * r.width());
            chunk.setRight(chunk.left() + std::max(n, 0) - 1);
            placed = reverse ? visualRect(Qt::RightToLeft, r, chunk) : chunk;
        } else {
            const int n = std::max(int(fraction * r.height()), 0);
            if (inverted)
                chunk.setBottom(r.top() + n - 1);
            else
                chunk.setTop(r.bottom() - n + 1);
            placed = chunk;
        }
        painter->fillRect(inset(placed, 1), bar->palette.brush(QPalette::Highlight));
    }
    if (!animation)
        return;

    // 3. The glow, p pixels into its sweep.
    const int g = scaled(120);
    const int t = scaled(14);
    const QPixmap glow = glowPixmap(vertical ? QSize(t, g) : QSize(g, t), vertical);
    const qint64 now = d->now();
    const int length = vertical ? chunk.height() : chunk.width();
    // Past 2g + length the glow lies outside the chunk whatever p is; the
    // bound keeps the pixel arithmetic in range after a long pause.
    const int p = int(std::clamp<qint64>((now - animation->startTime) / 4, 0, 2 * g + length + 1));
    if (2 * g + length < p) {
        // The sweep has left the chunk. A busy bar has no finish: without a
        // new sweep its glow would stop for good, as nothing else repaints it.
        if (busy || bar->progress < bar->maximum)
            animation->startTime = now;
        else
            d->stopAnimation(widget);
    }
    QRect target;
    if (!vertical) {
        target = box(chunk.left() + p - g, chunk.top(), chunk.left() + p - 1, chunk.bottom());
        if (reverse)
            target = visualRect(Qt::RightToLeft, r, target);
    } else {
        const int y = inverted ? chunk.top() + p - g : chunk.bottom() + g - p;
        target = box(chunk.left(), y, chunk.right(), y + g - 1);
    }
    painter->save();
    painter->setClipRect(placed, Qt::ReplaceClip);
    painter->drawPixmap(target, glow);
    painter->restore();
}
