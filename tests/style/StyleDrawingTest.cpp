// The plain style's drawing: every control differs from the base style where
// the plain look is its own and paints without a warning; the drawing rules'
// edge cases pixel by pixel.
#include "style/StylePlain.h"

#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// Colours far apart, so that every rule's colour can be told from the rest.
QPalette testPalette()
{
    QPalette pal;
    // The three colour groups get identical colours, so a disabled control that looks different
    // shows one of the style's own rules at work, not a lookup in another palette group.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Button, QColor(200, 200, 200));
        pal.setColor(g, QPalette::ButtonText, QColor(20, 20, 20));
        pal.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
        pal.setColor(g, QPalette::Highlight, QColor(0, 0, 255));
        pal.setColor(g, QPalette::Base, QColor(255, 255, 240));
        // Text is the one role set here whose red stands well above both its green and its blue.
        // The check mark tests below find the mark by that difference, so a new value has to keep
        // it.
        pal.setColor(g, QPalette::Text, QColor(120, 0, 0));
        pal.setColor(g, QPalette::Window, QColor(0, 200, 0));
        pal.setColor(g, QPalette::Light, QColor(255, 255, 255));
        pal.setColor(g, QPalette::Dark, QColor(100, 100, 100));
    }
    return pal;
}

// Computes the opaque colour expected when `over` is painted on `under` at the given strength,
// channel by channel. Button (200, 200, 200) under Highlight (0, 0, 255) at 0.3 gives 200 * 0.7 =
// 140 for red and green and 140 + 76.5, about 217, for blue. The alpha of the two inputs plays no
// part.
QColor blend(QColor under, QColor over, qreal alpha)
{
    return QColor(qRound(under.red() * (1 - alpha) + over.red() * alpha),
                  qRound(under.green() * (1 - alpha) + over.green() * alpha),
                  qRound(under.blue() * (1 - alpha) + over.blue() * alpha));
}

::testing::AssertionResult near(QRgb actual, QColor expected, int tolerance = 2)
{
    // Alpha is dropped here, and each channel is compared on its own. The default tolerance of 2
    // absorbs the rounding of a blend done once by the painter and once by blend(), while the
    // palette's colours lie much further apart than that.
    const QColor a = QColor::fromRgb(actual);
    if (std::abs(a.red() - expected.red()) <= tolerance && std::abs(a.green() - expected.green()) <= tolerance &&
        std::abs(a.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << qPrintable(a.name()) << " expected "
                                         << qPrintable(expected.name());
}

// Returns the smallest rectangle around the pixels that differ from the background. It stays a
// null rectangle when nothing was painted, which callers test with isNull(). The comparison is
// exact, so even a faint antialiased edge pixel widens the bounds.
QRect paintedBounds(const QImage& image, QRgb background)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) != (background | 0xff000000u))
                bounds |= QRect(x, y, 1, 1);
    // Uniting with a null rectangle yields the other rectangle, so the first hit sets the bounds
    // and later ones extend them. No flag for the first pixel is needed.
    return bounds;
}

// --- Every control against the base style --------------------------------

struct WidgetCase {
    const char* name;
    QSize size;
    // A factory rather than a finished widget: the table can be built without creating a single
    // widget, and each one is made, painted and destroyed within its own turn of the loop.
    std::function<std::unique_ptr<QWidget>()> make;
};

// Gathers the kinds of menu row that are drawn differently into one menu: a row with a shortcut
// after the tab, a checked row, a separator, a submenu row and a disabled row.
std::unique_ptr<QMenu> sampleMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("&Open...\tCtrl+O"));
    QAction* checked = menu->addAction(QStringLiteral("Show &edges"));
    checked->setCheckable(true);
    checked->setChecked(true);
    menu->addSeparator();
    QMenu* sub = menu->addMenu(QStringLiteral("Recent files"));
    sub->addAction(QStringLiteral("horse.ply"));
    QAction* disabled = menu->addAction(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    // A menu that is only shown has no current row. Making the checked row active brings the
    // highlight into the picture as well, together with the check mark.
    menu->setActiveAction(checked);
    return menu;
}

// The table behind the comparison with the base style. Each entry sets up enough content and state
// for the parts of its control to appear, since an empty or unchecked control would leave some
// drawing code unvisited. To cover another control, add an entry; the loop needs no change.
std::vector<WidgetCase> widgetCases()
{
    return {
        {"push button", {100, 30}, [] { return std::make_unique<QPushButton>(QStringLiteral("OK")); }},
        {"check box",
         {100, 24},
         [] {
             auto w = std::make_unique<QCheckBox>(QStringLiteral("Weld"));
             w->setChecked(true);
             return w;
         }},
        {"radio button",
         {100, 24},
         [] {
             auto w = std::make_unique<QRadioButton>(QStringLiteral("Float"));
             w->setChecked(true);
             return w;
         }},
        {"combo box",
         {140, 24},
         [] {
             auto w = std::make_unique<QComboBox>();
             w->addItems({QStringLiteral("OBJ"), QStringLiteral("PLY")});
             return w;
         }},
        {"editable combo box",
         {140, 24},
         [] {
             auto w = std::make_unique<QComboBox>();
             // An editable combo box holds a line edit and is drawn by a different path from the
             // list-only one above, so it has an entry of its own.
             w->setEditable(true);
             w->addItems({QStringLiteral("1.0"), QStringLiteral("2.0")});
             return w;
         }},
        {"spin box",
         {100, 24},
         [] {
             auto w = std::make_unique<QSpinBox>();
             w->setValue(42);
             return w;
         }},
        {"slider",
         {160, 24},
         [] {
             auto w = std::make_unique<QSlider>(Qt::Horizontal);
             w->setRange(0, 100);
             // A value inside the range puts the handle between the ends, so that groove shows on
             // both sides of it.
             w->setValue(30);
             return w;
         }},
        {"scroll bar",
         {18, 160},
         [] {
             auto w = std::make_unique<QScrollBar>(Qt::Vertical);
             w->setRange(0, 100);
             w->setValue(20);
             return w;
         }},
        {"progress bar",
         {200, 22},
         [] {
             auto w = std::make_unique<QProgressBar>();
             w->setRange(0, 100);
             // The value equals the maximum, so the bar is painted completely filled.
             w->setValue(100);
             return w;
         }},
        {"north tabs",
         {240, 30},
         [] {
             auto w = std::make_unique<QTabBar>();
             for (const char* t : {"Import", "Export", "Display"})
                 w->addTab(QString::fromLatin1(t));
             return w;
         }},
        {"south tabs",
         {240, 30},
         [] {
             auto w = std::make_unique<QTabBar>();
             // The shape reaches the style through the tab option. South tabs hang below their
             // page, so their drawing is not simply that of the north tabs.
             w->setShape(QTabBar::RoundedSouth);
             for (const char* t : {"Import", "Export"})
                 w->addTab(QString::fromLatin1(t));
             return w;
         }},
        {"tab widget",
         {240, 120},
         [] {
             auto w = std::make_unique<QTabWidget>();
             // The tab widget becomes the parent of both pages and deletes them, which is why
             // plain `new` is enough here.
             w->addTab(new QLabel(QStringLiteral("page")), QStringLiteral("General"));
             w->addTab(new QWidget, QStringLiteral("Mouse"));
             return w;
         }},
        {"tree with header and branches",
         {240, 140},
         [] {
             auto w = std::make_unique<QTreeWidget>();
             w->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Faces")});
             // Items built with a parent belong to it, so the tree frees the whole hierarchy. The
             // two levels are needed for branch lines and an expand arrow to appear.
             auto* models = new QTreeWidgetItem(w.get(), {QStringLiteral("Models"), QString()});
             new QTreeWidgetItem(models, {QStringLiteral("horse"), QStringLiteral("96966")});
             new QTreeWidgetItem(models, {QStringLiteral("bunny"), QStringLiteral("69451")});
             w->expandAll();
             w->sortByColumn(0, Qt::AscendingOrder);
             w->setSortingEnabled(true);
             // The ascending sort has already moved "bunny" before "horse", so child(0) is the
             // bunny row and not the one added first. Sorting also puts the sort arrow in the
             // header.
             models->child(0)->setSelected(true);
             return w;
         }},
        {"list with alternating rows",
         {160, 100},
         [] {
             auto w = std::make_unique<QListWidget>();
             w->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
             // One row is selected below as well, so the picture holds both row backgrounds and
             // the selection colour.
             w->setAlternatingRowColors(true);
             w->item(1)->setSelected(true);
             return w;
         }},
        {"table",
         {200, 100},
         [] {
             auto w = std::make_unique<QTableWidget>(3, 2);
             w->setItem(0, 0, new QTableWidgetItem(QStringLiteral("x")));
             return w;
         }},
        {"menu",
         {220, 140},
         [] {
             std::unique_ptr<QWidget> menu = sampleMenu();
             return menu;
         }},
        {"menu bar",
         {240, 24},
         [] {
             auto w = std::make_unique<QMenuBar>();
             w->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Open"));
             w->addMenu(QStringLiteral("&Edit"));
             return w;
         }},
        {"tool button with menu",
         {60, 30},
         [] {
             auto w = std::make_unique<QToolButton>();
             w->setText(QStringLiteral("Go"));
             // In this popup mode the button has a separate arrow part beside its main part, and
             // both get painted.
             w->setPopupMode(QToolButton::MenuButtonPopup);
             // setMenu() does not take ownership. The button as parent is what deletes the menu.
             w->setMenu(new QMenu(w.get()));
             return w;
         }},
        {"line edit", {140, 24}, [] { return std::make_unique<QLineEdit>(QStringLiteral("0.001")); }},
        {"group box",
         {160, 80},
         [] {
             auto w = std::make_unique<QGroupBox>(QStringLiteral("Joining"));
             auto* layout = new QVBoxLayout(w.get());
             layout->addWidget(new QLabel(QStringLiteral("Angle")));
             return w;
         }},
        {"main window with dock, tool bar and size grip",
         {360, 240},
         [] {
             auto w = std::make_unique<QMainWindow>();
             // The dock, the tool bar with its separator and the status bar's size grip are drawn
             // by separate style elements that need a main window around them, so one window
             // serves for the lot.
             auto* dock = new QDockWidget(QStringLiteral("Workspace"), w.get());
             dock->setWidget(new QLabel(QStringLiteral("tree")));
             w->addDockWidget(Qt::LeftDockWidgetArea, dock);
             auto* tools = w->addToolBar(QStringLiteral("Main"));
             tools->addAction(QStringLiteral("Open"));
             tools->addSeparator();
             tools->addAction(QStringLiteral("Save"));
             w->setCentralWidget(new QLabel(QStringLiteral("view")));
             w->statusBar()->setSizeGripEnabled(true);
             return w;
         }},
        {"plain box frame",
         {100, 60},
         [] {
             auto w = std::make_unique<QFrame>();
             // Box with Plain asks for a flat line around the frame instead of a raised or sunken
             // one.
             w->setFrameStyle(QFrame::Box | QFrame::Plain);
             w->setLineWidth(1);
             return w;
         }},
        {"message box",
         {300, 140},
         [] {
             return std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Quorvane"),
                                                  QStringLiteral("The model has open edges."), QMessageBox::Ok);
         }},
    };
}

// Paints each sample once under the Windows style and once under the plain one, then counts the
// pixels that differ. A single differing pixel is enough: the test shows that the plain style has
// a say in the control's look, not that the look is right. The tests further down check particular
// colours and positions.
TEST(PlainStyleDrawing, EveryControlDiffersFromTheBaseStyleWithoutWarnings)
{
    StylePlain plain;
    // A widget does not own the style set on it. Both styles are declared outside the loop, so
    // they outlive each widget that uses them.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    WarningCatcher warnings;
    for (const WidgetCase& c : widgetCases()) {
        std::unique_ptr<QWidget> w = c.make();
        QImage images[2];
        QStyle* styles[2] = {windows.get(), &plain};
        for (int i = 0; i < 2; ++i) {
            // The style is changed before the resize, because a new style can alter size hints and
            // layouts. Asking for the same size again afterwards keeps the two pictures comparable
            // pixel by pixel.
            setStyleTree(w.get(), styles[i]);
            w->resize(c.size);
            w->show();
            // Lets pending show, layout and style change events arrive before the widget is
            // grabbed. Otherwise the picture could show a half laid out control.
            QApplication::processEvents();
            images[i] = grabWidget(w.get());
        }
        w->hide();
        int differing = 0;
        for (int y = 0; y < images[0].height(); ++y)
            for (int x = 0; x < images[0].width(); ++x)
                differing += images[0].pixel(x, y) != images[1].pixel(x, y);
        EXPECT_GT(differing, 0) << c.name << " looks like the base style";
        // Messages are read after both rounds of painting, so a warning given under the base style
        // fails the case too.
        const QStringList messages = warnings.take();
        EXPECT_TRUE(messages.isEmpty()) << c.name << ": " << qPrintable(messages.join(QLatin1Char('\n')));
    }
}

// --- Primitive rules ------------------------------------------------------

// The flat panel: Button fill, Shadow outline one pixel in, Highlight at
// 30 % for checked (whole box) and hovered (inset) panels, a Highlight
// outline while pressed; a flat panel shows nothing at rest.
TEST(PlainStyleDrawing, FlatPanelStates)
{
    StylePlain style;
    const QPalette pal = testPalette();
    const QColor white(255, 255, 255), button(200, 200, 200), shadow(0, 0, 0), highlight(0, 0, 255);
    const QColor buttonH30 = blend(button, highlight, 0.3);
    // One panel state with the colours expected at three sample points. Together they tell a fill
    // of the whole box, a fill inset within the outline and the outline itself apart.
    struct Case {
        const char* name;
        QStyle::State state;
        bool flat;
        QColor corner;  // (0, 0): only the fills reach it
        QColor edge;    // (1, 5): the outline
        QColor inner;   // (5, 5): inside the outline
    };
    using S = QStyle::StateFlag;
    // White means the untouched background. The tints add up: a checked panel is about (140, 140,
    // 217) throughout, and hovering blends Highlight at 30 % over that once more, giving about
    // (98, 98, 228) inside the outline while the corner keeps the first tint. Without
    // State_Enabled neither checked nor hovered has an effect, so the disabled case expects the
    // colours of a panel at rest.
    const Case cases[] = {
        {"at rest", S::State_Enabled, false, button, shadow, button},
        {"flat at rest", S::State_Enabled, true, white, white, white},
        {"hovered", S::State_Enabled | S::State_MouseOver, false, button, shadow, buttonH30},
        {"checked", S::State_Enabled | S::State_On, false, buttonH30, shadow, buttonH30},
        {"checked and hovered", S::State_Enabled | S::State_On | S::State_MouseOver, false, buttonH30, shadow,
         blend(buttonH30, highlight, 0.3)},
        {"checked and hovered but disabled", S::State_On | S::State_MouseOver, false, button, shadow, button},
        {"pressed flat", S::State_Enabled | S::State_Sunken, true, white, highlight, white},
    };
    for (const Case& c : cases) {
        QStyleOption option;
        // In a box of 20 x 12 the sample points at row 5 are well away from the top and bottom
        // outlines, so (1, 5) meets only the left line and (5, 5) only the inside.
        option.rect = QRect(0, 0, 20, 12);
        option.palette = pal;
        option.state = c.state;
        const QImage image =
            paintImage({20, 12}, [&](QPainter& p) { style.drawFlatPanel(&p, &option, nullptr, c.flat); });
        EXPECT_TRUE(near(rgbAt(image, 0, 0), c.corner)) << c.name << " corner";
        EXPECT_TRUE(near(rgbAt(image, 1, 5), c.edge)) << c.name << " outline";
        EXPECT_TRUE(near(rgbAt(image, 5, 5), c.inner)) << c.name << " inside";
    }
}

TEST(PlainStyleDrawing, ArrowsCentreInTheirBoxAndSkipTinyBoxes)
{
    StylePlain style;
    QStyleOption option;
    option.palette = testPalette();
    option.state = QStyle::State_Enabled;

    // A box 1 pixel high draws nothing.
    option.rect = QRect(0, 0, 16, 1);
    // The image is much larger than the option's box, so an arrow that was drawn anyway and
    // spilled out of the box would be noticed too.
    EXPECT_TRUE(
        paintedBounds(paintImage({16, 16},
                                 [&](QPainter& p) { style.drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &p); }),
                      qRgb(255, 255, 255))
            .isNull());

    // 9 wide, 16 high: an 8 x 8 arrow at the left edge, 3 pixels down.
    option.rect = QRect(0, 0, 9, 16);
    for (QStyle::PrimitiveElement pe : {QStyle::PE_IndicatorArrowDown, QStyle::PE_IndicatorArrowUp,
                                        QStyle::PE_IndicatorArrowLeft, QStyle::PE_IndicatorArrowRight}) {
        const QImage image = paintImage({9, 16}, [&](QPainter& p) { style.drawPrimitive(pe, &option, &p); });
        const QRect bounds = paintedBounds(image, qRgb(255, 255, 255));
        // Checked apart from the position, so that an arrow that was not drawn at all is reported
        // as such.
        EXPECT_FALSE(bounds.isNull()) << pe;
        // Containment, not equality: a triangle need not touch each side of its square. The square
        // covers columns 0 to 7 and rows 3 to 10.
        EXPECT_TRUE(QRect(0, 3, 8, 8).contains(bounds)) << pe;
    }

    // The down arrow's mass lies above its point, the up arrow's below.
    option.rect = QRect(0, 0, 16, 16);
    // Counts the dark pixels in rows `top` to `bottom`, both included, hence the + 1. Antialiased
    // edge pixels lighter than middle grey are left out. Comparing rows 0 to 7 with rows 8 to 15
    // gives the arrow's direction without fixing its exact outline.
    const auto darkRows = [&](QStyle::PrimitiveElement pe, int top, int bottom) {
        const QImage image = paintImage({16, 16}, [&](QPainter& p) { style.drawPrimitive(pe, &option, &p); });
        return countPixels(image, QRect(0, top, 16, bottom - top + 1), [](QRgb c) { return qGray(c) < 128; });
    };
    EXPECT_GT(darkRows(QStyle::PE_IndicatorArrowDown, 0, 7), darkRows(QStyle::PE_IndicatorArrowDown, 8, 15));
    EXPECT_LT(darkRows(QStyle::PE_IndicatorArrowUp, 0, 7), darkRows(QStyle::PE_IndicatorArrowUp, 8, 15));
}

// Checks the frame colour and the presence of a mark for each state, then that the mark grows with
// the painter's transform.
TEST(PlainStyleDrawing, CheckBoxStates)
{
    StylePlain style;
    const QPalette pal = testPalette();
    using S = QStyle::StateFlag;
    struct Case {
        const char* name;
        QStyle::State state;
        bool mark;
        QColor frame;
    };
    // A press shows the mark in advance, but only while the box is enabled: the same State_Sunken
    // gives a mark in one case and none in the other. Hovering changes the frame from Shadow to
    // Highlight and adds no mark.
    const Case cases[] = {
        {"unchecked", S::State_Enabled | S::State_Off, false, QColor(0, 0, 0)},
        {"checked", S::State_Enabled | S::State_On, true, QColor(0, 0, 0)},
        {"partially checked: the full mark", S::State_Enabled | S::State_NoChange, true, QColor(0, 0, 0)},
        {"being pressed", S::State_Enabled | S::State_Sunken, true, QColor(0, 0, 0)},
        {"pressed while disabled", S::State_Sunken, false, QColor(0, 0, 0)},
        {"hovered", S::State_Enabled | S::State_MouseOver, false, QColor(0, 0, 255)},
    };
    for (const Case& c : cases) {
        QStyleOptionButton option;
        // The box does not start at the origin, so drawing that ignored the rectangle's position
        // would fail. It covers columns 2 to 17 and rows 3 to 18: (2, 10) lies on the left frame
        // line and (1, 10) just outside it.
        option.rect = QRect(2, 3, 16, 16);
        option.palette = pal;
        option.state = c.state;
        const QImage image =
            paintImage({20, 20}, [&](QPainter& p) { style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p); });
        EXPECT_TRUE(near(rgbAt(image, 2, 10), c.frame)) << c.name;
        // The area begins two pixels inside the box on each side, which keeps the frame out of the
        // count.
        const int markPixels = countPixels(image, QRect(4, 5, 12, 12), [](QRgb px) {
            // Pure Text (120, 0, 0) passes, and so does a half covered edge pixel over Base, about
            // (187, 127, 120). Base itself has equal red and green, and Shadow and Highlight have
            // no red, so none of these counts as mark.
            return qRed(px) > qGreen(px) + 40 && qGreen(px) < 150;  // the Text colour, dark red
        });
        EXPECT_EQ(markPixels > 0, c.mark) << c.name << ": " << markPixels;
        // Nothing outside the box.
        EXPECT_EQ(rgbAt(image, 1, 10), qRgb(255, 255, 255)) << c.name;
    }
    // Drawn under a scaling transform it paints the same mark, only larger.
    QStyleOptionButton option;
    // The same 16 x 16 box is painted at scale 2, where it fills the 32 x 32 image, and at scale 1
    // for comparison.
    option.rect = QRect(0, 0, 16, 16);
    option.palette = pal;
    option.state = S::State_Enabled | S::State_On;
    const QImage scaled = paintImage({32, 32}, [&](QPainter& p) {
        p.scale(2, 2);
        style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p);
    });
    EXPECT_TRUE(near(rgbAt(scaled, 0, 16), QColor(0, 0, 0)));
    // The same colour test as above, but it returns the mark's extent over the whole image. The
    // frame needs no cutting out, as neither frame colour passes the test.
    const auto markBounds = [](const QImage& image) {
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) > qGreen(c) + 40 && qGreen(c) < 150)
                    bounds |= QRect(x, y, 1, 1);
            }
        return bounds;
    };
    const QRect small = markBounds(
        paintImage({16, 16}, [&](QPainter& p) { style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p); }));
    const QRect large = markBounds(scaled);
    // Antialiasing may move each of the two edges by about a pixel, hence the margin of 2. A mark
    // 10 pixels wide at scale 1 may be 18 to 22 wide at scale 2.
    EXPECT_NEAR(large.width(), 2 * small.width(), 2);
    EXPECT_NEAR(large.height(), 2 * small.height(), 2);
}

// A tree item with children at decoration width 16: a 12 x 12 arrow in the
// 16 x 16 square, the horizontal branch line from 6 pixels right of the
// centre, in the Window colour.
TEST(PlainStyleDrawing, TreeBranchWithChildren)
{
    StylePlain style;
    // The pixel positions below hold for this unit only. A different one stops the test here
    // instead of failing at many separate pixels.
    ASSERT_EQ(style.unit(), 16);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 24, 24);
    option.palette = testPalette();
    option.decorationSize = QSize(16, 16);
    // State_Children asks for the arrow and State_Item for the horizontal line. State_Open is
    // absent, so this is a collapsed item.
    option.state = QStyle::State_Enabled | QStyle::State_Children | QStyle::State_Item;
    const QImage image =
        paintImage({24, 24}, [&](QPainter& p) { style.drawPrimitive(QStyle::PE_IndicatorBranch, &option, &p); });
    const QColor window(0, 200, 0);
    // The centre of the 24 pixel box is 12, and 12 + 6 = 18 is the first column of the line, which
    // runs to the right edge at 23. Column 17 is checked afterwards to pin down where it starts.
    for (int x = 18; x < 24; ++x)
        EXPECT_TRUE(near(rgbAt(image, x, 12), window)) << x;
    EXPECT_FALSE(near(rgbAt(image, 17, 12), window));
    // The arrow: whatever is neither background nor a branch line.
    const QImage closed = paintImage({24, 24}, [&](QPainter& p) {
        QStyleOptionViewItem copy(option);
        // Without State_Item no horizontal line is asked for, which leaves the arrow easier to
        // isolate. Pixels in the Window colour are skipped below in case other branch lines
        // remain.
        copy.state &= ~QStyle::State_Item;
        style.drawPrimitive(QStyle::PE_IndicatorBranch, &copy, &p);
    });
    QRect arrow;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (rgbAt(closed, x, y) != qRgb(255, 255, 255) && !near(rgbAt(closed, x, y), window))
                arrow |= QRect(x, y, 1, 1);
    EXPECT_FALSE(arrow.isNull());
    // The 12 x 12 square covers columns and rows 6 to 17, so the arrow ends right before the
    // branch line's first column, 18.
    EXPECT_TRUE(QRect(6, 6, 12, 12).contains(arrow))
        << arrow.x() << "," << arrow.y() << " " << arrow.width() << "x" << arrow.height();
}

// Rows of trees: hover and selection tint column 0 only; tables keep the
// base look.
TEST(PlainStyleDrawing, ItemRowsTintOnlyTheFirstColumn)
{
    StylePlain style;
    // The views do not own the model. It is declared before them and so outlives them, and the
    // option's index is taken from it directly.
    QStandardItemModel model(1, 2);
    QTreeView tree;
    tree.setModel(&model);
    QTableView table;
    table.setModel(&model);
    const QColor base(255, 255, 240);
    // Paints one cell's background. Hover and selection come from the state passed in, not from
    // the view's own selection, so the view does not have to be shown. The column reaches the
    // style through the index, and the view is passed along as the widget. The image starts out in
    // Base, so a cell left alone stays that colour.
    const auto draw = [&](QWidget* view, int column, QStyle::State state) {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 60, 20);
        option.palette = testPalette();
        option.state = QStyle::State_Enabled | state;
        option.index = model.index(0, column);
        return paintImage(
            {60, 20}, [&](QPainter& p) { style.drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &p, view); }, base);
    };
    const auto tinted = [&](const QImage& image) { return !near(rgbAt(image, 30, 10), base); };
    EXPECT_TRUE(tinted(draw(&tree, 0, QStyle::State_MouseOver)));
    EXPECT_FALSE(tinted(draw(&tree, 1, QStyle::State_MouseOver)));
    EXPECT_TRUE(tinted(draw(&tree, 0, QStyle::State_Selected)));
    EXPECT_FALSE(tinted(draw(&tree, 0, QStyle::State_None)));
    // A view that selects nothing shows no hover.
    tree.setSelectionMode(QAbstractItemView::NoSelection);
    // The option is the same as in the first check, where the cell was tinted. Only the view's
    // selection mode has changed, so the style has to consult the widget it is given.
    EXPECT_FALSE(tinted(draw(&tree, 0, QStyle::State_MouseOver)));
}

// --- Control rules ---------------------------------------------------------

TEST(PlainStyleDrawing, UnselectedSouthTabEndsThreePixelsAboveTheBar)
{
    StylePlain style;
    // Rows 26 and 25 below are worked out for this unit.
    ASSERT_EQ(style.unit(), 16);
    QStyleOptionTab tab;
    tab.rect = QRect(0, 0, 80, 30);
    tab.palette = testPalette();
    tab.shape = QTabBar::RoundedSouth;
    tab.position = QStyleOptionTab::Middle;
    tab.state = QStyle::State_Enabled;
    const QImage image =
        paintImage({80, 30}, [&](QPainter& p) { style.drawControl(QStyle::CE_TabBarTabShape, &tab, &p); });
    // It ends on row 29 - 3, its bottom outline one row above.
    const QRect bounds = paintedBounds(image, qRgb(255, 255, 255));
    // QRect::bottom() is the last painted row, not the one after it, so 26 means that rows 27 to
    // 29 stay empty.
    EXPECT_EQ(bounds.bottom(), 26);
    EXPECT_TRUE(near(rgbAt(image, 40, 25), QColor(0, 0, 0)));

    // A hovered tab is tinted; a hovered selected South tab is not, a
    // hovered selected North tab is.
    tab.state |= QStyle::State_MouseOver;
    // At column 40, away from the side outlines, an untinted tab shows the plain Window colour.
    // Anything else there counts as a tint.
    const auto tintAt = [&](const QStyleOptionTab& t, int y) {
        const QImage img =
            paintImage({80, 30}, [&](QPainter& p) { style.drawControl(QStyle::CE_TabBarTabShape, &t, &p); });
        return !near(rgbAt(img, 40, y), QColor(0, 200, 0));
    };
    EXPECT_TRUE(tintAt(tab, 10));
    // The state builds up from check to check: MouseOver is still set when Selected is added, and
    // both remain when the shape changes to North. The checks therefore depend on their order.
    tab.state |= QStyle::State_Selected;
    EXPECT_FALSE(tintAt(tab, 10));
    tab.shape = QTabBar::RoundedNorth;
    EXPECT_TRUE(tintAt(tab, 10));
}

TEST(PlainStyleDrawing, HeaderSectionAtRestIsAPlainFill)
{
    StylePlain style;
    QStyleOptionHeader header;
    header.rect = QRect(0, 0, 60, 20);
    header.palette = testPalette();
    header.state = QStyle::State_Enabled;
    QImage image = paintImage({60, 20}, [&](QPainter& p) { style.drawControl(QStyle::CE_HeaderSection, &header, &p); });
    // Every pixel has to match exactly, which rules out a bevel or a separator line anywhere in
    // the section.
    EXPECT_EQ(countPixels(image, image.rect(), [](QRgb c) { return (c | 0xff000000u) != qRgb(200, 200, 200); }), 0);

    // Raised: one Shadow line at the right and one at the bottom only.
    header.state |= QStyle::State_Raised;
    image = paintImage({60, 20}, [&](QPainter& p) { style.drawControl(QStyle::CE_HeaderSection, &header, &p); });
    EXPECT_TRUE(near(rgbAt(image, 59, 10), QColor(0, 0, 0)));
    EXPECT_TRUE(near(rgbAt(image, 30, 19), QColor(0, 0, 0)));
    // The left and top edges keep the fill. Neighbouring sections thus share a single line instead
    // of showing two side by side.
    EXPECT_TRUE(near(rgbAt(image, 0, 10), QColor(200, 200, 200)));
    EXPECT_TRUE(near(rgbAt(image, 30, 0), QColor(200, 200, 200)));
}

TEST(PlainStyleDrawing, MenuItemsDrawShortcutsAndCheckMarks)
{
    StylePlain style;
    QMenu menu;
    // The item is taken by value, so the geometry, palette and font filled in here stay out of the
    // caller's item, which carries only the fields under test from one step to the next.
    const auto draw = [&](QStyleOptionMenuItem item) {
        item.rect = QRect(0, 0, 220, 22);
        item.palette = testPalette();
        item.font = menu.font();
        item.maxIconWidth = 16;
        item.reservedShortcutWidth = 60;
        return paintImage({220, 22}, [&](QPainter& p) { style.drawControl(QStyle::CE_MenuItem, &item, &p, &menu); });
    };
    // Counts pixels dark enough to be text. ButtonText has grey value 20, while the check column's
    // tint is around 190 and the background is white, so neither is taken for ink.
    const auto ink = [](const QImage& image, const QRect& area) {
        return countPixels(image, area, [](QRgb c) { return qGray(c) < 160; });
    };
    QStyleOptionMenuItem item;
    item.state = QStyle::State_Enabled;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    // The text box ends at 220 - 60 - 15; the shortcut stands right of it.
    const QRect textArea(30, 0, 110, 22), shortcutArea(146, 0, 74, 22);
    item.text = QStringLiteral("Open\tCtrl+O");
    QImage image = draw(item);
    EXPECT_GT(ink(image, textArea), 0);
    EXPECT_GT(ink(image, shortcutArea), 0);
    item.text = QStringLiteral("Open");
    // The width reserved for shortcuts is still 60, yet without a tab in the text nothing may be
    // drawn there.
    EXPECT_EQ(ink(draw(item), shortcutArea), 0);

    // Checked without an icon: a check mark on an H30 check column.
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    item.checked = true;
    image = draw(item);
    const QColor tint = blend(QColor(255, 255, 255), QColor(0, 0, 255), 0.3);
    EXPECT_TRUE(near(rgbAt(image, 1, 1), tint));
    // The mark is in the Text colour, whose red exceeds its blue by 120. On the tint, about (179,
    // 179, 255), blue is the larger, so the column's background is not counted.
    EXPECT_GT(countPixels(image, QRect(0, 0, 27, 22), [](QRgb c) { return qRed(c) > qBlue(c) + 40; }), 0);
    // Checked with an icon: the icon on the same tint, no mark.
    QPixmap green(16, 16);
    // Green has no more red than blue, so the icon cannot be mistaken for a mark in the last count
    // of this test.
    green.fill(QColor(0, 160, 0));
    item.icon = QIcon(green);
    image = draw(item);
    EXPECT_TRUE(near(rgbAt(image, 1, 1), tint));
    // The centre of the 27 pixel wide column and the 22 pixel high row, where an icon centred in
    // the column must show.
    EXPECT_TRUE(near(rgbAt(image, 13, 11), QColor(0, 160, 0)));
    EXPECT_EQ(countPixels(image, QRect(0, 0, 27, 22), [](QRgb c) { return qRed(c) > qBlue(c) + 40; }), 0);
}

// Nothing to scroll: a plain Button-coloured track without a thumb.
TEST(PlainStyleDrawing, ScrollBarWithoutRangeHasNoThumb)
{
    StylePlain style;
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 18, 160);
    bar.palette = testPalette();
    bar.orientation = Qt::Vertical;
    bar.state = QStyle::State_Enabled;
    bar.subControls = QStyle::SC_All;
    bar.minimum = 0;
    bar.maximum = 0;
    const QRect track = style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarGroove);
    QImage image =
        paintImage({18, 160}, [&](QPainter& p) { style.drawComplexControl(QStyle::CC_ScrollBar, &bar, &p); });
    // Guards the count below: in an empty track it would find no wrong pixels and pass without
    // having tested anything.
    ASSERT_GT(track.height(), 40);
    EXPECT_EQ(countPixels(image, track, [](QRgb c) { return (c | 0xff000000u) != qRgb(200, 200, 200); }), 0);

    // With a range the thumb shows in ButtonText at half strength.
    bar.maximum = 100;
    bar.pageStep = 10;
    image = paintImage({18, 160}, [&](QPainter& p) { style.drawComplexControl(QStyle::CC_ScrollBar, &bar, &p); });
    // Asked for only after the range is set, because the thumb's rectangle follows from the range
    // and the page step in the option. At its centre the expected colour is halfway between 200
    // and 20, so 110 in each channel.
    const QRect thumb = style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider);
    EXPECT_TRUE(near(rgbAt(image, thumb.center().x(), thumb.center().y()),
                     blend(QColor(200, 200, 200), QColor(20, 20, 20), 0.5)));
}

// Pressing the up button outlines it in Highlight, over the down button's
// Shadow outline where the two meet.
TEST(PlainStyleDrawing, PressedSpinBoxUpButtonOutlinedInHighlight)
{
    StylePlain style;
    QStyleOptionSpinBox spin;
    spin.rect = QRect(0, 0, 100, 24);
    spin.palette = testPalette();
    spin.frame = true;
    spin.subControls = QStyle::SC_All;
    spin.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    spin.state = QStyle::State_Enabled;
    // Taken once at rest, so both paintings are sampled at the same pixel: the row just below the
    // up button's rectangle, where the outlines of the two buttons meet.
    const QRect up = style.subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp);
    const auto shared = [&](const QStyleOptionSpinBox& s) {
        const QImage image =
            paintImage({100, 24}, [&](QPainter& p) { style.drawComplexControl(QStyle::CC_SpinBox, &s, &p); });
        return rgbAt(image, up.center().x(), up.bottom() + 1);
    };
    EXPECT_TRUE(near(shared(spin), QColor(0, 0, 0)));
    spin.state |= QStyle::State_Sunken;
    // State_Sunken says only that something is pressed; activeSubControls says which button. The
    // highlighted outline has to be painted after the down button's, or the shared row would stay
    // in Shadow.
    spin.activeSubControls = QStyle::SC_SpinBoxUp;
    EXPECT_TRUE(near(shared(spin), QColor(0, 0, 255)));
}

}  // namespace
