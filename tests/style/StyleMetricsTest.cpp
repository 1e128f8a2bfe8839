// The plain style's identity, sizes, hints, rectangles and polish.
#include "style/StylePlain.h"

#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <QTreeView>

#include <memory>

namespace {

// Pins down what StylePlain reports and what it does to widgets. The tests of metrics, hints,
// sizes and rectangles build a StylePlain of their own and compare its answers with fixed numbers
// or with its base style's answers for the same option. The first test and the polish fixture
// install the style in the application instead, because palettes, dialogs and tooltips are
// prepared through the installed style, which is state shared by the whole process. The resolution
// is checked against expectedDpi(), which a parent run sets through the environment before it
// starts this same executable again for one test.
int screenDpi() { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX()); }

// The resolution this run must have: 96 unless a parent test asked for
// another one.
int expectedDpi()
{
    // ok stays false when the variable is unset or is not an integer, so both cases fall back to
    // 96.
    bool ok = false;
    const int dpi = qEnvironmentVariableIntValue("QV_STYLE_EXPECT_DPI", &ok);
    return ok ? dpi : 96;
}

TEST(PlainStyle, InstalledStyleIsStylePlainAndPolishesThePalette)
{
    // The application takes ownership of the style, so it is allocated here and not deleted.
    // Installing it also passes the application palette through the style's polish, which the
    // AlternateBase check below relies on.
    QApplication::setStyle(new StylePlain);
    QStyle* style = QApplication::style();
    EXPECT_STREQ(style->metaObject()->className(), "StylePlain");
    ASSERT_NE(qobject_cast<StylePlain*>(style), nullptr);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ButtonIconSize), style->pixelMetric(QStyle::PM_SmallIconSize));

    // Alternating rows are 4 % darker than their background, in every group.
    const QPalette pal = QApplication::palette();
    // Base is read without a group, so all three groups are held to the one Base of the palette's
    // current group. darker(104) divides the brightness by 1.04: a Base of 255 gives about 245.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(pal.color(group, QPalette::AlternateBase), pal.color(QPalette::Base).darker(104)) << group;
}

// The style's own metrics, from the table of sizes per screen resolution.
TEST(PlainStyle, PixelMetricsMatchTheTableAtTheScreenResolution)
{
    struct Row {
        int dpi, m, sliderThickness, menuPanel, spinFrame, sliderMin, dockButtonMargin;
    };
    // Each row is the 96 dpi row times dpi / 96, rounded down. At 120 dpi the slider thickness is
    // 22 * 1.25 = 27.5, so 27, and the menu panel 3 * 1.25 = 3.75, so 3. A new row must round the
    // same way.
    static const Row kTable[] = {
        {96, 16, 22, 3, 1, 18, 5},
        {120, 20, 27, 3, 1, 22, 6},
        {144, 24, 33, 4, 1, 27, 7},
    };
    // Stops the test at once on a wrong resolution, because every number after it depends on the
    // row chosen. In a child run this also proves that the requested resolution took effect.
    ASSERT_EQ(screenDpi(), expectedDpi()) << "the test display must run at " << expectedDpi() << " dpi";
    const Row* row = nullptr;
    for (const Row& r : kTable)
        if (r.dpi == screenDpi())
            row = &r;
    // A resolution without a row leaves the pointer null, so the test must end before the first
    // use of row.
    ASSERT_NE(row, nullptr);

    StylePlain style;
    EXPECT_EQ(style.unit(), row->m);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), row->m);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderThickness), row->sliderThickness);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuPanelWidth), row->menuPanel);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SpinBoxFrameWidth), row->spinFrame);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarSliderMin), row->sliderMin);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_DockWidgetTitleBarButtonMargin), row->dockButtonMargin);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuHMargin), 0);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuVMargin), 0);
    // Everything else is the base style's.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent),
              style.baseStyle()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// The same table at 120 and 144 dpi, each in a process of its own (the
// resolution is fixed when the application starts).
TEST(PlainStyle, PixelMetricsFollowTheScreenResolution)
{
    // The filter below already keeps this test out of its children. The skip covers a full run
    // started with the variable set, which would otherwise start further processes.
    if (qEnvironmentVariableIsSet("QV_STYLE_EXPECT_DPI"))
        GTEST_SKIP() << "already a child run";
    // 96 dpi is left out because an ordinary run checks that row in its own process.
    for (int dpi : {120, 144}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_STYLE_EXPECT_DPI"), QString::number(dpi));
        // QT_FONT_DPI sets the logical resolution that screenDpi() reads. Scaling is switched off
        // as well, so that Qt does not turn a high resolution into a scale factor and report a
        // different logical value.
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
        env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
        child.setProcessEnvironment(env);
        // Merges the error output into what readAll() returns, so that a failure message shows
        // everything the child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PlainStyle.PixelMetricsMatchTheTableAtTheScreenResolution")});
        // False if the child could not start or still runs after two minutes. The early return
        // then destroys the QProcess, which kills a child that is still running.
        ASSERT_TRUE(child.waitForFinished(120000)) << "dpi " << dpi;
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << "dpi " << dpi << "\n" << output.constData();
        // The exit code is not enough: by default a filter that matches no test also ends with 0.
        // Requiring one passed test catches a renamed test whose name in the filter was not
        // changed along with it.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    }
}

TEST(PlainStyle, StyleHints)
{
    StylePlain style;
    QStyleOption option;
    // The alpha of 100 is there to be dropped: the expected qRgb() value has alpha 255, so a hint
    // that passed the colour on unchanged would fail.
    option.palette.setColor(QPalette::Text, QColor(200, 10, 20, 100));
    option.palette.setColor(QPalette::Base, QColor(240, 240, 240));

    // Group box titles in the opaque Text colour.
    EXPECT_EQ(QRgb(style.styleHint(QStyle::SH_GroupBox_TextLabelColor, &option)), qRgb(200, 10, 20));
    // Without an option there is no palette to take a colour from, and the answer is -1.
    EXPECT_EQ(style.styleHint(QStyle::SH_GroupBox_TextLabelColor), -1);
    // Table grid lines 18 % darker than the background.
    EXPECT_EQ(QRgb(style.styleHint(QStyle::SH_Table_GridLineColor, &option)), QColor(240, 240, 240).darker(118).rgb());
    EXPECT_EQ(style.styleHint(QStyle::SH_Table_GridLineColor), -1);
    EXPECT_EQ(style.styleHint(QStyle::SH_MessageBox_CenterButtons), 0);
}

// Size of contents: the base style's size S, grown by the plain style's
// margins (at 96 dpi).
TEST(PlainStyle, SizesFromContents)
{
    // The margins below are plain pixel counts that hold at 96 dpi, so the test does not go on at
    // another resolution.
    ASSERT_EQ(screenDpi(), 96);
    StylePlain style;
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    QStyleOptionMenuItem separator;
    separator.menuItemType = QStyleOptionMenuItem::Separator;
    QStyleOptionToolButton toolButton;
    QStyleOptionComboBox combo;
    QStyleOptionFrame frame;
    QStyleOptionTab tab;
    QStyleOptionSpinBox spin;
    QStyleOptionTabWidgetFrame tabWidget;
    QStyleOptionViewItem viewItem;

    // The expected size is a function of both the base style's size and the bare contents, because
    // the menu bar item ignores the base size while the other cases start from it.
    struct Case {
        const char* name;
        QStyle::ContentsType type;
        const QStyleOption* option;
        QSize contents;
        std::function<QSize(QSize base, QSize contents)> expected;
    };
    // The inner lambda copies dw and dh, since it runs long after the call to grow() that they are
    // parameters of.
    const auto grow = [](int dw, int dh) { return [=](QSize s, QSize) { return s + QSize(dw, dh); }; };
    // The two ordinary menu items lie on either side of the minimum height: a base height of 10
    // becomes 22, one of 30 stays 30. A menu bar item of 30 x 15 becomes 46 x 20, but with a width
    // of 0 it gets no margins at all.
    const Case cases[] = {
        {"tool button", QStyle::CT_ToolButton, &toolButton, {30, 20}, grow(2, 2)},
        {"combo box", QStyle::CT_ComboBox, &combo, {80, 18}, grow(2, 2)},
        {"line edit", QStyle::CT_LineEdit, &frame, {80, 18}, grow(2, 2)},
        {"short menu item",
         QStyle::CT_MenuItem,
         &item,
         {60, 10},
         [](QSize s, QSize) { return QSize(s.width() + 22, std::max(s.height(), 22)); }},
        {"tall menu item",
         QStyle::CT_MenuItem,
         &item,
         {60, 30},
         [](QSize s, QSize) { return QSize(s.width() + 22, std::max(s.height(), 22)); }},
        {"menu separator: extra width only", QStyle::CT_MenuItem, &separator, {60, 2}, grow(22, 0)},
        {"menu bar item: from the contents",
         QStyle::CT_MenuBarItem,
         &item,
         {30, 15},
         [](QSize, QSize c) { return c + QSize(16, 5); }},
        {"empty menu bar item: unchanged", QStyle::CT_MenuBarItem, &item, {0, 15}, [](QSize, QSize c) { return c; }},
        {"tab", QStyle::CT_TabBarTab, &tab, {50, 16}, grow(0, 5)},
        {"spin box", QStyle::CT_SpinBox, &spin, {60, 18}, grow(-1, -1)},
        {"tab widget", QStyle::CT_TabWidget, &tabWidget, {200, 100}, grow(4, 4)},
        {"view item", QStyle::CT_ItemViewItem, &viewItem, {60, 16}, grow(0, 2)},
        {"push button: the base's", QStyle::CT_PushButton, &toolButton, {60, 16}, grow(0, 0)},
    };
    for (const Case& c : cases) {
        // The base size is asked for at run time with the same option and contents, so the table
        // fixes what the plain style adds and not the base style's own numbers.
        const QSize base = style.baseStyle()->sizeFromContents(c.type, c.option, c.contents);
        EXPECT_EQ(style.sizeFromContents(c.type, c.option, c.contents), c.expected(base, c.contents)) << c.name;
    }
}

TEST(PlainStyle, SpinBoxButtonsStandRightInsideTheFrame)
{
    StylePlain style;
    const int m = style.unit();
    QStyleOptionSpinBox spin;
    spin.rect = QRect(0, 0, 120, 22);
    spin.frame = true;
    spin.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    // Captures the option by reference, so each call sees the frame, direction and button settings
    // as they are at that moment.
    const auto rect = [&](QStyle::SubControl sc) { return style.subControlRect(QStyle::CC_SpinBox, &spin, sc); };

    // Framed: the buttons stack against the frame's right edge, the edit
    // field ends just left of them.
    const int fw = style.pixelMetric(QStyle::PM_SpinBoxFrameWidth);
    QRect up = rect(QStyle::SC_SpinBoxUp), down = rect(QStyle::SC_SpinBoxDown);
    // right() is the last pixel inside a QRect, here 119 for a width of 120. With a frame of 1 the
    // buttons end at 118.
    EXPECT_EQ(up.right(), spin.rect.right() - fw);
    EXPECT_EQ(up.top(), fw);
    EXPECT_EQ(down.top(), up.bottom() + 1);
    EXPECT_EQ(down.size(), up.size());
    EXPECT_GE(up.width(), m);
    EXPECT_GE(up.height(), 8 * m / 16);
    // 21 is the bottom row of the 22 pixel high box. With a frame of 1 the field runs from (1, 1)
    // down to row 20, and its last column is the one just before the buttons.
    EXPECT_EQ(rect(QStyle::SC_SpinBoxEditField), QRect(QPoint(fw, fw), QPoint(up.left() - 1, 21 - fw)));
    EXPECT_EQ(rect(QStyle::SC_SpinBoxFrame), spin.rect);

    // Right to left: mirrored.
    spin.direction = Qt::RightToLeft;
    // up still holds the left-to-right rectangle, so this has to come before it is assigned again.
    // Mirrored in the 120 pixel box, a right edge of 118 becomes a left edge of 1.
    EXPECT_EQ(rect(QStyle::SC_SpinBoxUp), QStyle::visualRect(Qt::RightToLeft, spin.rect, up));
    spin.direction = Qt::LeftToRight;

    // Without a frame the buttons are flush with the edges.
    spin.frame = false;
    up = rect(QStyle::SC_SpinBoxUp);
    EXPECT_EQ(up.right(), spin.rect.right());
    EXPECT_EQ(up.top(), spin.rect.top());

    // Without buttons the edit field spans the whole inner width.
    spin.frame = true;
    spin.buttonSymbols = QAbstractSpinBox::NoButtons;
    // isNull() asks for a width and a height of exactly 0, which is stricter than an empty
    // rectangle.
    EXPECT_TRUE(rect(QStyle::SC_SpinBoxUp).isNull());
    EXPECT_TRUE(rect(QStyle::SC_SpinBoxDown).isNull());
    EXPECT_EQ(rect(QStyle::SC_SpinBoxEditField), QRect(fw, fw, 120 - 2 * fw, 22 - 2 * fw));
}

TEST(PlainStyle, ComboBoxArrowTakesTheRightmostUnitAndFrame)
{
    StylePlain style;
    const int m = style.unit();
    QStyleOptionComboBox combo;
    // Placed away from the origin, so that a rectangle computed without the option's own position
    // would fail.
    combo.rect = QRect(10, 5, 150, 24);
    for (bool frame : {true, false}) {
        combo.frame = frame;
        const int f = frame ? 2 : 0;
        const QRect arrow = style.subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow);
        // The arrow includes the frame on its right and so ends at the box's last pixel either
        // way. For m = 16 the box ends at 159: with a frame the arrow starts at 159 - 2 - 16 + 1 =
        // 142 and is 18 wide, without one it starts at 144 and is 16 wide.
        EXPECT_EQ(arrow, QRect(combo.rect.right() - f - m + 1, 5, m + f, 24)) << frame;
        const QRect edit = style.subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxEditField);
        EXPECT_EQ(edit.topLeft(), combo.rect.topLeft() + QPoint(f, f)) << frame;
        EXPECT_LT(edit.right(), arrow.left()) << frame;
        EXPECT_EQ(edit.bottom(), combo.rect.bottom() - f) << frame;
    }
    EXPECT_EQ(style.subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxFrame), combo.rect);
}

TEST(PlainStyle, SubElementRectangles)
{
    StylePlain style;
    QStyle* base = style.baseStyle();

    QStyleOptionButton button;
    button.rect = QRect(0, 0, 100, 30);
    const int f = style.pixelMetric(QStyle::PM_DefaultFrameWidth) + 3;
    EXPECT_EQ(style.subElementRect(QStyle::SE_PushButtonContents, &button), button.rect.adjusted(f, f, -f, -f));

    // The chunk may fill the whole groove (the base style keeps a margin).
    QStyleOptionProgressBar bar;
    bar.rect = QRect(0, 0, 300, 20);
    bar.state |= QStyle::State_Horizontal;
    bar.textVisible = false;
    EXPECT_EQ(style.subElementRect(QStyle::SE_ProgressBarContents, &bar),
              style.subElementRect(QStyle::SE_ProgressBarGroove, &bar));
    // Makes the check above mean something: if the base style also filled the groove, equality
    // would not show that the plain style changes the rectangle.
    EXPECT_NE(base->subElementRect(QStyle::SE_ProgressBarContents, &bar),
              style.subElementRect(QStyle::SE_ProgressBarContents, &bar));

    // Header labels: a vertical header leaves room for the sort arrow below
    // the label, a horizontal one none.
    QStyleOptionHeader header;
    header.rect = QRect(0, 0, 40, 100);
    header.sortIndicator = QStyleOptionHeader::SortUp;
    const int h = style.pixelMetric(QStyle::PM_HeaderMargin);
    // No State_Horizontal flag is set yet, so this is the vertical case. With a margin h of 4, for
    // example, the label runs from (4, 4) to (35, 63), as 99 - 4 - 20 - 12 = 63.
    EXPECT_EQ(style.subElementRect(QStyle::SE_HeaderLabel, &header),
              QRect(QPoint(h, h), QPoint(39 - h, 99 - h - 20 - 3 * h)));
    header.state |= QStyle::State_Horizontal;
    EXPECT_EQ(style.subElementRect(QStyle::SE_HeaderLabel, &header), header.rect.adjusted(h, h, -h, -h));

    // Item decorations are 2 pixels wider on each side.
    QStyleOptionViewItem item;
    item.rect = QRect(0, 0, 200, 20);
    // The base style lays out an icon and a text only for items that announce them here; without
    // these flags the rectangles below would have nothing to measure.
    item.features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    item.decorationSize = QSize(16, 16);
    item.text = QStringLiteral("Item");
    const QRect baseIcon = base->subElementRect(QStyle::SE_ItemViewItemDecoration, &item);
    // Only the width changes: an icon area 16 wide becomes 20, at the same height.
    EXPECT_EQ(style.subElementRect(QStyle::SE_ItemViewItemDecoration, &item), baseIcon.adjusted(-2, 0, 2, 0));
    // The focus rectangle spans icon and text, one pixel in from each end.
    const QRect text = style.subElementRect(QStyle::SE_ItemViewItemText, &item);
    const QRect icon = style.subElementRect(QStyle::SE_ItemViewItemDecoration, &item);
    // The union uses the plain style's own, already widened icon rectangle, so a change to the
    // decoration margin moves the focus rectangle too.
    EXPECT_EQ(style.subElementRect(QStyle::SE_ItemViewItemFocusRect, &item), (text | icon).adjusted(1, 0, -1, 0));
}

// Widgets prepared by the installed style.
class PlainStylePolish : public ::testing::Test {
protected:
    // Runs once before the suite's first test. It leaves a StylePlain that is already installed in
    // place, and installs one when these tests are run by themselves through a filter.
    static void SetUpTestSuite()
    {
        if (!qobject_cast<StylePlain*>(QApplication::style()))
            QApplication::setStyle(new StylePlain);
    }
};

TEST_F(PlainStylePolish, HoverOnEditsAndViewsAndBackOff)
{
    QLineEdit edit;
    QPushButton button;
    QTreeView tree;
    // Polishes the widgets without showing them. The casts give the braced list one element type,
    // which it needs to be deduced.
    for (QWidget* w : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&button), static_cast<QWidget*>(&tree)})
        w->ensurePolished();
    EXPECT_TRUE(edit.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(button.testAttribute(Qt::WA_Hover));
    // In a scrolling view the viewport receives the mouse, so the hover attribute is looked for
    // there and not on the tree itself.
    EXPECT_TRUE(tree.viewport()->testAttribute(Qt::WA_Hover));

    // Another style takes it back.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    // A widget does not take ownership of a style set on it; the unique_ptr keeps it. Setting it
    // makes the old style unpolish the widget, which is the step under test.
    edit.setStyle(windows.get());
    tree.setStyle(windows.get());
    EXPECT_FALSE(edit.testAttribute(Qt::WA_Hover));
    EXPECT_FALSE(tree.viewport()->testAttribute(Qt::WA_Hover));
    // The Windows style is declared after the widgets and is therefore destroyed before them.
    // Going back to the application's style first keeps them from outliving the style they use.
    edit.setStyle(nullptr);
    tree.setStyle(nullptr);
}

// Message boxes and input dialogs: a styled background (a light message
// area, Window behind the buttons) and 9 pixels above the buttons.
TEST_F(PlainStylePolish, DialogsGetStyledBackgroundAndButtonMargin)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Quorvane"), QStringLiteral("Done."), QMessageBox::Ok);
    QInputDialog input;
    input.setLabelText(QStringLiteral("Name:"));
    // show() returns at once, unlike exec(), and polishes the dialogs. The input dialog also
    // creates its button box only when it is laid out for showing, so findChild() has to come
    // afterwards.
    box.show();
    input.show();
    for (QWidget* dialog : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&input)}) {
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_StyledBackground)) << dialog->metaObject()->className();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->contentsMargins(), QMargins(0, 9, 0, 0)) << dialog->metaObject()->className();
    }

    // The message area above the buttons is Base, the strip behind them Window.
    QPalette pal = box.palette();
    // Two clearly different colours set by hand, so that the pixel checks can tell the areas apart
    // whatever palette the system supplies.
    pal.setColor(QPalette::Base, QColor(250, 250, 250));
    pal.setColor(QPalette::Window, QColor(200, 210, 220));
    box.setPalette(pal);
    const QImage image = grabWidget(&box);
    // The 9 pixel margin lies inside the button box, so the top of its geometry is where the two
    // areas meet, and top + 2 falls in the margin above the buttons.
    const int top = box.findChild<QDialogButtonBox*>()->geometry().top();
    // Column 1 hugs the dialog's left edge to stay clear of the icon, the text and the buttons.
    EXPECT_EQ(rgbAt(image, 1, top - 2), qRgb(250, 250, 250));
    EXPECT_EQ(rgbAt(image, 1, top + 2), qRgb(200, 210, 220));
    EXPECT_EQ(rgbAt(image, 1, image.height() - 2), qRgb(200, 210, 220));
    box.hide();
    input.hide();
}

// Tooltips follow the program's palette even when the tooltip palette
// differs.
TEST_F(PlainStylePolish, TooltipsTakeTheApplicationPalette)
{
    QPalette odd = QToolTip::palette();
    // A colour unlikely to occur in the application palette, so that the comparisons below cannot
    // succeed merely because the tooltip palette matched from the start.
    odd.setColor(QPalette::ToolTipBase, QColor(1, 2, 3));
    QToolTip::setPalette(odd);
    QWidget anchor;
    anchor.resize(50, 50);
    anchor.show();
    QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), QStringLiteral("Tip"), &anchor);
    QWidget* label = nullptr;
    // Qt's tooltip label is a private class, so it can be found only by its class name among the
    // top-level windows. The visibility check passes over a hidden label.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            label = w;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::ToolTipBase), QApplication::palette().color(QPalette::ToolTipBase));
    // The palette kept by QToolTip itself must follow too, not just that of the label on screen.
    // This also means the odd colour does not carry over into later tooltips.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QApplication::palette().color(QPalette::ToolTipBase));
    // The order is left, top, right, bottom: the right side gets one pixel more than the others.
    EXPECT_EQ(label->contentsMargins(), QMargins(3, 3, 4, 3));
    QToolTip::hideText();
}

}  // namespace
