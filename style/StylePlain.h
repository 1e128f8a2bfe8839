// The program's own widget style: every control flat, with 1-pixel outlines
// in the palette's Shadow colour, hover and press states shown as
// translucent Highlight fills, and sizes that grow with the screen's
// resolution.
//
// It stands over Qt's Windows style as a proxy: whatever it does not draw or
// measure itself, the Windows style does, and that style's own calls come back
// through proxy() to this one, so the metrics and rectangles below hold for
// it too.
//
// Sizes: m, the small-icon size read once at construction (16 at 96 dpi, 20 at
// 120, 24 at 144), is the style's unit; k·m/16 means k × m / 16 in integer
// arithmetic, multiplication first.
//
// Busy and running progress bars show a white glow sweeping along their
// filled part, 250 pixels a second, timed by a monotonic clock (so a clock
// change or midnight never freezes or skips it).
//
// The float and close buttons of docked widgets show the base style's
// glyphs in the dock's WindowText colour, so that they stand out on the
// dark colour themes as on the light one.
//
// GUI thread only.
#pragma once

#include <QProxyStyle>

#include <functional>
#include <memory>

class QStyleOptionProgressBar;
class StylePlainPrivate;

class StylePlain : public QProxyStyle {
    Q_OBJECT

public:
    // Creates the style over a new instance of Qt's Windows style. Needs a
    // QApplication (the unit m comes from the primary screen).
    StylePlain();
    ~StylePlain() override;

    bool event(QEvent* e) override;

    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QPalette& pal) override;
    void polish(QWidget* w) override;
    void unpolish(QWidget* w) override;

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // The flat surface that stands in for every bevelled button: a Button
    // fill with a Shadow outline one pixel inside `rect` (or the option's
    // rectangle when `rect` is null), the Highlight at 30 % over checked and
    // hovered panels, a Highlight outline while pressed. A `flat` panel has
    // neither fill nor outline at rest.
    void drawFlatPanel(QPainter* painter, const QStyleOption* option, const QRect* rect, bool flat) const;
    // An antialiased check mark in the option's Text colour that fills `rect`.
    void drawCheckMark(QPainter* painter, const QStyleOption* option, const QRect& rect) const;

    // The unit m of every size above.
    int unit() const;

    // The progress-bar glow reads time from this clock, in milliseconds on
    // any monotonic scale. The default is the system's monotonic clock; tests
    // and recordings hand in their own. An empty function restores the
    // default.
    using Clock = std::function<qint64()>;
    void setAnimationClock(Clock clock);
    // How many widgets are being animated, and whether the repaint timer runs.
    int animatedWidgetCount() const;
    bool isAnimationTimerActive() const;

private:
    int scaled(int k) const;
    void drawArrow(PrimitiveElement pe, const QStyleOption* option, QPainter* painter) const;
    void drawCachedIndicator(const char* name, const QStyleOption* option, QPainter* painter,
                             const std::function<void(QPainter*, const QStyleOption*)>& draw) const;
    void drawCheckBox(QPainter* painter, const QStyleOption* option) const;
    void drawRadioButton(QPainter* painter, const QStyleOption* option) const;
    void drawBranch(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawItemViewPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawToolButtonPanel(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const;
    void drawCommandPanel(const QStyleOption* option, QPainter* painter) const;

    void drawTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawSizeGrip(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    bool drawDockTitle(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawComboLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawShapedFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawSlider(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawToolButton(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawSpinBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawProgressBarContents(const QStyleOptionProgressBar* bar, QPainter* painter, const QWidget* widget) const;

    QRect spinBoxRect(const QStyleOptionComplex* option, SubControl sc, const QRect& fallback,
                      const QWidget* widget) const;
    QRect comboBoxRect(const QStyleOptionComplex* option, SubControl sc, const QRect& fallback) const;
    QRect titleBarRect(const QStyleOptionComplex* option, SubControl sc, const QRect& fallback,
                       const QWidget* widget) const;

    std::unique_ptr<StylePlainPrivate> d;
};
