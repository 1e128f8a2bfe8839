// The 3D view's frames under Xvfb with Mesa: background, the context line,
// a model drawn solid, in wireframe and textured, and the camera fit.
#include "ViewHarness.h"

using namespace viewtest;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

}  // namespace

TEST(ViewFrame, FirstFrameHasTheBackgroundAndAContextLineWithoutErrors)
{
    ViewHarness h;
    // A dark background, as a theme would set it.
    h.controller.backgroundColor[0] = h.controller.backgroundColor[1] = h.controller.backgroundColor[2] = 0.2f;
    const QImage frame = h.frame();
    ASSERT_FALSE(frame.isNull());
    const Coverage c = coverage(frame, qRgb(51, 51, 51));
    EXPECT_EQ(c.count, 0) << "every pixel has the background colour";
    EXPECT_EQ(h.log.lines, std::vector<std::string>{}) << "a usable context writes nothing";
    EXPECT_TRUE(h.controller.contextUsable());
    EXPECT_EQ(h.controller.contextsChecked(), 1u);
}

TEST(ViewFrame, SolidModelCoversTheCentreAndTheFitFramesIt)
{
    ViewHarness h(320, 240);
    // A flat box, wider than tall, away from the origin: the fit must centre
    // it whatever its position.
    h.addModel({box(10.0f, 20.0f, 30.0f, 14.0f, 22.0f, 31.0f)});
    const QImage frame = h.frame();
    const Coverage c = coverage(frame, kWhite);
    ASSERT_GT(c.count, 0);
    EXPECT_NE(frame.pixel(160, 120) & 0xFFFFFF, kWhite & 0xFFFFFF) << "the model covers the centre";
    // Centred, fully inside, and filling a good part of the view.
    EXPECT_NEAR(c.cx, 160.0, 6.0);
    EXPECT_NEAR(c.cy, 120.0, 6.0);
    EXPECT_GT(c.minX, 0);
    EXPECT_LT(c.maxX, 319);
    EXPECT_GT(c.minY, 0);
    EXPECT_LT(c.maxY, 239);
    EXPECT_GT(c.maxX - c.minX, 120) << "the box spans much of the width";
    // The camera looks at the box's centre from twice its diagonal.
    EXPECT_FLOAT_EQ(h.controller.centre[0], 12.0f);
    EXPECT_FLOAT_EQ(h.controller.centre[1], 21.0f);
    EXPECT_FLOAT_EQ(h.controller.centre[2], 30.5f);
    EXPECT_FLOAT_EQ(h.controller.sceneSize, std::sqrt(16.0f + 4.0f + 1.0f));
    EXPECT_EQ(h.log.linesStartingWith("OpenGL:"), std::vector<std::string>{});
}

TEST(ViewFrame, WireframeAloneDrawsEdgesInTheEdgeColour)
{
    ViewHarness h(320, 240);
    h.addModel({grid(8, 2.0f)});
    h.setFlags(view_flags::ShowWireframe | view_flags::UseLighting);
    const QImage frame = h.frame();
    int edgePixels = 0, other = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y) & 0xFFFFFF;
            if (p == 0)
                ++edgePixels;
            else if (p != (kWhite & 0xFFFFFF))
                ++other;
        }
    // Lines in black on white; the faces between them stay white.
    EXPECT_GT(edgePixels, 500);
    EXPECT_EQ(frame.pixel(160 + 7, 120 + 7) & 0xFFFFFF, kWhite & 0xFFFFFF) << "inside a grid cell";
    EXPECT_LT(other, edgePixels) << "hardly anything but edges and background";
}

TEST(ViewFrame, SolidWithWireframeDrawsEdgesOverLitSurfaces)
{
    ViewHarness h(320, 240);
    h.addModel({grid(8, 2.0f)});
    h.setFlags(view_flags::Defaults);
    const QImage solid = h.frame();
    h.setFlags(view_flags::Defaults | view_flags::ShowWireframe);
    const QImage both = h.frame();
    const QRgb face = solid.pixel(160 + 7, 120 + 7) & 0xFFFFFF;
    EXPECT_NE(face, kWhite & 0xFFFFFF);
    EXPECT_NE(face, 0u) << "the lit surface is not black";
    EXPECT_EQ(both.pixel(160 + 7, 120 + 7) & 0xFFFFFF, face) << "inside a cell the surface stays";
    EXPECT_GT(differingPixels(solid, both), 500) << "the edges are drawn over it";
}

TEST(ViewFrame, TexturedSpiderShowsItsTextures)
{
    QV_SHARED_DATA_OR_SKIP(path, "obj/assimp_spider/spider.obj");
    ViewHarness h(400, 300);
    ASSERT_NE(h.load(path), nullptr);
    {
        plat::Guard guard(h.engineLock);
        h.engine->convertToVertexAttribs();  // what the texture command's conversion does
    }
    h.setFlags(view_flags::Defaults);
    const QImage plain = h.frame();
    h.setFlags(view_flags::Defaults | view_flags::ShowTexture);
    const QImage textured = h.frame();
    const Coverage c = coverage(textured, kWhite);
    ASSERT_GT(c.count, 2000);
    EXPECT_NE(textured.pixel(200, 150) & 0xFFFFFF, kWhite & 0xFFFFFF) << "the spider covers the centre";
    EXPECT_GT(differingPixels(plain, textured), c.count / 2) << "the textures change most of the spider";
    // Every material image the spider draws with was loaded and uploaded.
    int loaded = 0;
    for (SceneIterator it(h.scene.models); it.current != nullptr; it.next()) {
        if (it.current->tag != node_tags::Materials)
            continue;
        auto* materials = static_cast<MaterialsNode*>(it.current);
        EXPECT_EQ(materials->texturesLoaded, 1);
        for (Material* m : materials->materials)
            if (m->diffuseMap != nullptr && m->extraOwners > 0) {
                EXPECT_TRUE(m->diffuseMap->hasPixels()) << m->diffuseMap->path.c_str();
                EXPECT_NE(m->diffuseMap->textureHandle, -1) << m->diffuseMap->path.c_str();
                ++loaded;
            }
    }
    EXPECT_GE(loaded, 4);
    EXPECT_EQ(h.log.linesStartingWith("OpenGL:"), std::vector<std::string>{});
    EXPECT_EQ(h.log.linesStartingWith("Texture"), std::vector<std::string>{});
}

TEST(ViewFrame, ANewContextUploadsTheModelAgain)
{
    ViewHarness h(240, 180);
    h.addModel({box(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f)});
    const QImage first = h.frame();
    const std::uint64_t uploaded = h.controller.renderer.uploadedBytes;
    // Moving the widget into another window gives it a new GL context: the
    // old one's buffers and programs are gone with it.
    QWidget window;
    window.resize(240, 180);
    h.widget->setParent(&window);
    h.widget->move(0, 0);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible() && h.widget->isVisible(); }));
    const QImage second = h.frame();
    EXPECT_EQ(differingPixels(first, second), 0);
    EXPECT_EQ(h.controller.contextsChecked(), 2u) << "a second context was checked";
    EXPECT_EQ(h.controller.renderer.uploadedBytes - uploaded, 8u * 12u + 8u * 12u) << "uploaded once more";
    EXPECT_EQ(h.log.linesStartingWith("OpenGL:"), std::vector<std::string>{});
    h.widget->setParent(nullptr);
}

TEST(ViewFrame, IsolationShowsOnlyTheIsolatedNodeAndFitsItsBox)
{
    ViewHarness h(320, 240);
    SceneNode* first = h.addModel({box(-3.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f)}, "left");
    h.addModel({box(1.0f, -1.0f, -1.0f, 3.0f, 1.0f, 1.0f)}, "right");
    const QImage both = h.frame();
    {
        plat::Guard guard(h.engineLock);
        ASSERT_TRUE(h.scene.isolateNode(first));
    }
    h.view.sceneChanged().notify(-1);
    const QImage isolated = h.frame();
    EXPECT_FLOAT_EQ(h.controller.centre[0], -2.0f) << "the fit takes the isolated box";
    const Coverage b = coverage(both, qRgb(255, 255, 255)), i = coverage(isolated, qRgb(255, 255, 255));
    EXPECT_NEAR(i.cx, 160.0, 6.0) << "the one box, centred";
    // Each box took a third of the pair's width; alone it is drawn larger.
    EXPECT_GT(i.maxX - i.minX, (b.maxX - b.minX) / 2) << "and larger than when both were shown";
    {
        plat::Guard guard(h.engineLock);
        h.scene.clearIsolation();
    }
    h.view.sceneChanged().notify(-1);
    const QImage back = h.frame();
    EXPECT_EQ(differingPixels(both, back), 0) << "back from isolation shows both again";
}

TEST(ViewFrame, APointSetIsDrawnAsItsVerticesAndFramed)
{
    ViewHarness h(320, 240);
    // Nine points on a square, no face: only the vertex display shows them.
    RawMesh points;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            points.positions.insert(points.positions.end(), {5.0f + 2.0f * float(i), 1.0f * float(j), -3.0f});
    h.addModel({points});
    h.setFlags(view_flags::Defaults);
    EXPECT_EQ(coverage(h.frame(), kWhite).count, 0) << "solid alone has nothing to draw";
    h.setFlags(view_flags::Defaults | view_flags::ShowVertices);
    const QImage frame = h.frame();
    const Coverage c = coverage(frame, kWhite);
    ASSERT_GT(c.count, 0) << "the points are drawn";
    // The fit frames the points: centred, spread over much of the width.
    EXPECT_NEAR(c.cx, 160.0, 6.0);
    EXPECT_NEAR(c.cy, 120.0, 6.0);
    EXPECT_GT(c.maxX - c.minX, 120);
    EXPECT_EQ(h.log.linesStartingWith("OpenGL:"), std::vector<std::string>{});
}
