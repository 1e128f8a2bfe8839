// Helpers of the plain style's tests: catching Qt's warnings, painting into
// images, giving a widget tree one style.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// Collects every warning, critical and fatal message Qt reports while it
// lives; debug and info messages pass through.
class WarningCatcher {
public:
    WarningCatcher() { previous_ = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    QStringList take()
    {
        QStringList out = messages();
        messages().clear();
        return out;
    }

private:
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            messages().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// An image of `size` filled with `background`, painted by `paint`.
inline QImage paintImage(QSize size, const std::function<void(QPainter&)>& paint, QColor background = Qt::white)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    paint(p);
    p.end();
    return image;
}

// Gives `root` and every widget under it `style` (a widget's own style is
// not inherited by its children).
inline void setStyleTree(QWidget* root, QStyle* style)
{
    root->setStyle(style);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->setStyle(style);
}

// The widget as it paints itself.
inline QImage grabWidget(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    w->render(&image);
    return image;
}

inline int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Colour of the pixel blended over opaque ground: the images hold opaque
// pixels once painted over their fill, so compare RGB only.
inline QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xff000000u; }
