// Picking through the real widget: a click selects the mesh under the
// pointer, a click on the background nothing; the lock-vertex mode locks the
// clicked vertex and the overlay draws it; the tool tip names what is under
// the pointer; boundaries are drawn by class.
#include "ViewHarness.h"

#include <QHelpEvent>

#include "engine/VertexLocks.h"
#include "viewer/MatrixMath.h"

using namespace viewtest;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

struct RecordingHost final : SceneViewHost {
    std::vector<std::string> calls;
    void clearSelection() override { calls.emplace_back("clear"); }
    void selectNodeItem(SceneNode* node, bool selected) override
    {
        calls.push_back("select " + std::string(node->name.c_str()) + (selected ? " on" : " off"));
        node->setSelected(selected);
    }
    void vertexLocksChanged() override { calls.emplace_back("locks"); }
};

// The widget pixel where a world point appears in the last frame.
QPoint project(const ViewHarness& h, float x, float y, float z)
{
    const float p[4] = {x, y, z, 1.0f};
    float clip[4];
    transformVector(clip, h.controller.modelViewProjection, p);
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    return QPoint(int(std::lround((nx + 1.0f) * 0.5f * float(h.widget->width()))),
                  int(std::lround((1.0f - ny) * 0.5f * float(h.widget->height()))));
}

void click(ViewHarness& h, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    h.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    h.mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

// The text the widget paints after the pointer rested at `at`.
QString hoverText(ViewHarness& h, QPoint at)
{
    QHelpEvent event(QEvent::ToolTip, at, h.widget->mapToGlobal(at));
    QApplication::sendEvent(h.widget.get(), &event);
    (void)h.widget->grabFramebuffer();
    return h.widget->hintText();
}

// Names the mesh nodes of the last model "a", "b", ... in order.
void nameMeshes(ViewHarness& h)
{
    char name[2] = {'a', 0};
    for (SceneIterator it(h.scene.models); it.current != nullptr; it.next())
        if (it.current->tag == node_tags::Mesh) {
            it.current->name = RefString(name);
            ++name[0];
        }
}

int countPixels(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++n;
    return n;
}

}  // namespace

TEST(Picking, AClickSelectsTheMeshUnderThePointerAndTheBackgroundNothing)
{
    ViewHarness h(320, 240);
    RecordingHost host;
    h.view.host = &host;
    // Two boxes side by side; the right one is nearer the camera.
    h.addModel({box(-2.0f, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f), box(0.5f, -0.5f, 0.0f, 2.0f, 0.5f, 1.0f)});
    nameMeshes(h);
    (void)h.frame();
    click(h, project(h, -1.25f, 0.0f, 0.5f));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "select a on"}));
    host.calls.clear();
    click(h, project(h, 1.25f, 0.0f, 1.0f), Qt::ControlModifier);
    EXPECT_EQ(host.calls, std::vector<std::string>{"select b on"}) << "Ctrl adds to the selection";
    host.calls.clear();
    click(h, project(h, 1.25f, 0.0f, 1.0f), Qt::ControlModifier);
    EXPECT_EQ(host.calls, std::vector<std::string>{"select b off"}) << "Ctrl toggles";
    host.calls.clear();
    click(h, QPoint(5, 5));
    EXPECT_EQ(host.calls, std::vector<std::string>{}) << "the background selects nothing";
    EXPECT_EQ(h.controller.pickResult.pickType, 0u);
    // The frames after a pick still draw into the widget's framebuffer.
    const QImage after = h.frame();
    EXPECT_GT(coverage(after, kWhite).count, 1000);
    EXPECT_EQ(h.log.linesStartingWith("OpenGL:"), std::vector<std::string>{});
}

TEST(Picking, TheNearerFaceWinsAndAClickThatMovedPicksNothing)
{
    ViewHarness h(320, 240);
    RecordingHost host;
    h.view.host = &host;
    // Two sheets, one behind the other.
    RawMesh back = grid(2, 2.0f), front = grid(2, 1.0f);
    for (std::size_t i = 2; i < back.positions.size(); i += 3)
        back.positions[i] = -1.0f;
    h.addModel({back, front});
    nameMeshes(h);
    (void)h.frame();
    const QPoint centre = project(h, 0.1f, 0.1f, 0.0f);
    click(h, centre);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "select b on"}));
    host.calls.clear();
    // Moved by 4 and 2 pixels (squared 20): a small drag, not a click.
    h.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    h.mouse(QEvent::MouseButtonRelease, centre + QPoint(4, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(host.calls, std::vector<std::string>{});
    // 4 and 1 (squared 17) is still a click.
    h.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    h.mouse(QEvent::MouseButtonRelease, centre + QPoint(4, 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "select b on"}));
}

TEST(Picking, LockVertexModeLocksTheClickedVertexAndTheOverlayDrawsIt)
{
    ViewHarness h(320, 240);
    RecordingHost host;
    h.view.host = &host;
    h.addModel({grid(8, 2.0f)});
    nameMeshes(h);
    (void)h.frame();
    // Outside a pick mode a click selects, it does not lock.
    const QPoint centre = project(h, 0.0f, 0.0f, 0.0f);
    click(h, centre);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "select a on"}));
    const VertexLockFacade* locks = h.engine->vertexLocks(0);
    ASSERT_NE(locks, nullptr);
    EXPECT_FALSE(locks->isVertexLocked(40));
    h.view.displayChanged().notify(-1);
    const QImage before = h.frame();
    // The locked-vertex colours: a dark red dot with a yellow-orange centre.
    const QRgb outer = qRgb(191, 38, 46), inner = qRgb(255, 178, 59);
    EXPECT_EQ(countPixels(before, outer), 0);

    h.view.setPickMode(PickMode::LockVertices);
    host.calls.clear();
    click(h, centre);
    EXPECT_TRUE(locks->isVertexLocked(40)) << "the vertex at the grid's centre";
    EXPECT_EQ(host.calls, std::vector<std::string>{"locks"});
    h.view.displayChanged().notify(-1);
    const QImage locked = h.frame();
    EXPECT_GT(countPixels(locked, outer), 8);
    EXPECT_GT(countPixels(locked, inner), 4);
    EXPECT_EQ(countPixels(locked, outer) + countPixels(locked, inner), differingPixels(before, locked))
        << "nothing but the dot changed";

    // A second click unlocks it; the dot goes.
    click(h, centre);
    EXPECT_FALSE(locks->isVertexLocked(40));
    h.view.displayChanged().notify(-1);
    EXPECT_EQ(countPixels(h.frame(), outer), 0);

    // In another pick mode the click changes nothing.
    h.view.setPickMode(PickMode::StripVertex);
    click(h, centre);
    EXPECT_FALSE(locks->isVertexLocked(40));
}

TEST(Picking, ToolTipsNameTheVertexAndTheFaceUnderThePointer)
{
    ViewHarness h(320, 240);
    h.addModel({grid(8, 2.0f)});
    nameMeshes(h);
    (void)h.frame();
    // Nothing to say outside a pick mode.
    EXPECT_EQ(hoverText(h, project(h, 0.0f, 0.0f, 0.0f)), QString());

    h.view.setPickMode(PickMode::LockVertices);
    EXPECT_EQ(hoverText(h, project(h, 0.0f, 0.0f, 0.0f)), QStringLiteral("Object: a\nVertex: 40\n(0, 0, 0)"));
    h.engine->vertexLocks(0)->lockVertex(41, false);
    EXPECT_EQ(hoverText(h, project(h, 0.25f, 0.0f, 0.0f)),
              QStringLiteral("Object: a\nVertex: 41\n(0.25, 0, 0)\nLocked: yes"));

    // Faces: one inside the sheet, one on its open bottom edge. Neither has
    // a face set.
    h.view.setPickMode(PickMode::StripFace);
    EXPECT_EQ(hoverText(h, project(h, 0.18f, 0.06f, 0.0f)),
              QStringLiteral("Object: a\nFace: 72 (40, 41, 50)\nv0: (0, 0, 0)\nv1: (0.25, 0, 0)\n"
                             "v2: (0.25, 0.25, 0)\nEdge twins: (yes, yes, yes)\n"
                             "Edge 0 boundaries: ------\nEdge 1 boundaries: ------\nEdge 2 boundaries: ------\n"
                             "Smoothing group: 0\nFace set: none\narea: 0.03125"));
    EXPECT_EQ(hoverText(h, project(h, -0.9f, -0.97f, 0.0f)),
              QStringLiteral("Object: a\nFace: 0 (0, 1, 10)\nv0: (-1, -1, 0)\nv1: (-0.75, -1, 0)\n"
                             "v2: (-0.75, -0.75, 0)\nEdge twins: (no, yes, yes)\n"
                             "Edge 0 boundaries: S-----\nEdge 1 boundaries: ------\nEdge 2 boundaries: ------\n"
                             "Smoothing group: 0\nFace set: none\narea: 0.03125"));
    // The background: nothing.
    EXPECT_EQ(hoverText(h, QPoint(3, 3)), QString());
}

TEST(Overlays, BoundariesAreDrawnByClassAndTheSwitchesTurnThemOff)
{
    struct Case {
        const char* what;
        bool all, surface;
        bool orange;
    };
    const Case cases[] = {
        {"all on", true, true, true},
        {"all boundaries off", false, true, false},
        {"open edges off", true, false, false},
    };
    const QRgb orange = qRgb(230, 153, 0);
    for (const Case& c : cases) {
        ViewHarness h(320, 240);
        h.addModel({grid(4, 2.0f)});
        h.view.showBoundaries = c.all;
        h.view.showSurfaceBoundaries = c.surface;
        h.view.displayChanged().notify(-1);
        const QImage frame = h.frame();
        if (c.orange)
            EXPECT_GT(countPixels(frame, orange), 400) << c.what << ": the sheet's outline";
        else
            EXPECT_EQ(countPixels(frame, orange), 0) << c.what;
        EXPECT_EQ(h.view.boundaryFilterMask, c.surface ? 63 : 62) << c.what;
    }
}

TEST(Overlays, NonManifoldVerticesAreDrawnWhereFansMeet)
{
    // Two triangles that share one vertex only (a bow tie), and a sheet
    // whose vertices all have one fan.
    RawMesh bowTie;
    bowTie.positions = {0, 0, 0, -1, -0.5f, 0, -1, 0.5f, 0, 1, 0.5f, 0, 1, -0.5f, 0};
    bowTie.indices = {0, 2, 1, 0, 4, 3};
    struct Case {
        const char* what;
        RawMesh mesh;
        bool on;
        bool drawn;
    };
    const Case cases[] = {
        {"bow tie, switch on", bowTie, true, true},
        {"bow tie, switch off", bowTie, false, false},
        {"sheet, switch on", grid(4, 2.0f), true, false},
    };
    for (const Case& c : cases) {
        ViewHarness h(320, 240);
        h.addModel({c.mesh});
        h.view.showBoundaries = false;
        h.view.showNonManifoldVertices = c.on;
        h.view.displayChanged().notify(-1);
        const QImage frame = h.frame();
        int marked = 0;
        QRect where;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y);
                if (qRed(p) == 255 && std::abs(qGreen(p) - 77) <= 1 && qBlue(p) == 0) {
                    ++marked;
                    where |= QRect(x, y, 1, 1);
                }
            }
        if (!c.drawn) {
            EXPECT_EQ(marked, 0) << c.what;
            continue;
        }
        // One dot of 9 x 9 pixels on the shared vertex.
        EXPECT_GE(marked, 60) << c.what;
        EXPECT_LE(where.width(), 10) << c.what;
        EXPECT_LE(std::abs(where.center().x() - project(h, 0, 0, 0).x()), 2) << c.what;
        EXPECT_LE(std::abs(where.center().y() - project(h, 0, 0, 0).y()), 2) << c.what;
    }
}
