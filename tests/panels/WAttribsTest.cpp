// The properties panel: what the General section says about the selection,
// and the densities and locks the Simplification section writes into the
// engine and shows in the tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <map>

#include "engine/MeshEngine.h"
#include "engine/VertexLocks.h"
#include "engine/VertexWeights.h"
#include "model/Mesh.h"
#include "panels/WAttribs.h"
#include "panels/Workspace.h"
#include "resources/Resources.h"
#include "tests/panels/PanelTestSupport.h"

namespace {

// Two meshes "a" and "b" when split by groups (two triangles each).
const char* const kTwoMeshesObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
    "g a\nf 1 2 3\nf 1 3 4\ng b\nf 5 6 7\nf 5 7 8\n";

// Joins a loaded model, its tree and the properties panel without a main window. A test calls
// open() first, as the pointers are null until then, then picks entries with select() and reads
// the result from the panel, the engine or the tree icons.
class AttribsPanel : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the lock test compares tree icons with a
    // picture read from a resource path.
    static void SetUpTestSuite() { registerResources(); }

    // With split set, each group of the file becomes a mesh of its own; otherwise the file gives
    // one mesh. The workspace gets its scene and actions before the panel is built on it and
    // before the tree is filled from the scene.
    void open(const char* folder, const char* obj, const char* mtl, bool split)
    {
        model = std::make_unique<LoadedModel>(folder, obj, mtl, split);
        workspace = std::make_unique<Workspace>();
        workspace->scene = &model->scene();
        workspace->ui = &actions.ui;
        attribs = std::make_unique<WAttribs>(nullptr, workspace.get(), &model->services);
        // Panel and workspace live on the same thread, so the slot runs inside the signal and a
        // test can read the panel right after selecting, without processing events.
        QObject::connect(workspace.get(), &Workspace::itemSelectionChanged, attribs.get(),
                         &WAttribs::onWorkspaceSelectionChanged);
        workspace->rebuildTree();
        workspace->tree->expandAll();
    }

    // Clears first, so selections of successive calls do not add up. A null entry, meaning that a
    // lookup found nothing, is a fatal failure here, but the assertion returns from this function
    // alone and the calling test goes on.
    void select(std::initializer_list<WorkspaceItem*> items)
    {
        workspace->clearSelection();
        for (WorkspaceItem* item : items) {
            ASSERT_NE(item, nullptr);
            item->setSelected(true);
        }
    }

    // "type | label1 line1 | label2 line2" of the General section.
    QString general() const
    {
        const WAttribsGeneral& g = *attribs->general;
        return QStringLiteral("%1 | %2 %3 | %4 %5")
            .arg(g.lineType->text(), g.labelAux1->text(), g.lineAux1->text(), g.labelAux2->text(), g.lineAux2->text());
    }

    WAttribsSimplification& section() const { return *attribs->simplification; }

    // The colour in the middle of the swatch that an icon shows.
    static QColor swatchColour(const QIcon& icon)
    {
        // The sample point is given on a 32 by 32 grid and scaled to the style's icon size: at 16
        // pixels it is x = int(7.75) = 7 and y = int(10.25) = 10. An icon without a picture gives
        // an invalid colour, which matches no swatch.
        const int size = QApplication::style()->pixelMetric(QStyle::PM_ButtonIconSize);
        const QImage image = icon.pixmap(size).toImage();
        return image.pixelColor(int(15.5 * size / 32), int(20.5 * size / 32));
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // panel goes before the workspace and model it points to, and the workspace before the scene
    // and actions it uses.
    TestActions actions;
    std::unique_ptr<LoadedModel> model;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<WAttribs> attribs;
};

TEST_F(AttribsPanel, GeneralSectionDescribesTheSelection)
{
    open("general", kTwoMaterialsObj, kTwoMaterialsMtl, false);
    const Workspace& w = *workspace;
    struct Case {
        WorkspaceItem* entry;
        const char* expected;
    };
    // The names "red" and "blue" occur both as materials and as sub-groups of a mesh group, so
    // those lookups also pass the kind of entry. A mesh group with one material names it, as
    // "left" does, while "right" shows its number of sub-groups.
    const Case cases[] = {
        {w.rootItem, "models | Name: Models | Faces: 4"},
        {findEntry(w, QStringLiteral("two.obj")), "model file | Name: two.obj | Faces: 4"},
        {findEntry(w, QStringLiteral("Materials")), "group | Name: Materials | Faces: 0"},
        {findEntry(w, QStringLiteral("two.mtl")), "material file | File: two.mtl | Materials: 2"},
        {findEntry(w, QStringLiteral("red"), WorkspaceItem::MaterialEntry), "material | Name: red | Texture: none"},
        {findEntry(w, QStringLiteral("Mesh")), "mesh | Vertices: 6 | Faces: 4"},
        {findEntry(w, QStringLiteral("left")), "mesh group | Material: red | Faces: 2"},
        {findEntry(w, QStringLiteral("right")), "mesh group | Sub-groups: 2 | Faces: 2"},
        {findEntry(w, QStringLiteral("blue"), WorkspaceItem::DeepNode),
         "material sub-group | Material: blue | Faces: 1"},
    };
    for (const Case& c : cases) {
        select({c.entry});
        EXPECT_EQ(general(), QString::fromLatin1(c.expected));
    }

    // A texture shows its file.
    select({findEntry(w, QStringLiteral("blue"), WorkspaceItem::MaterialEntry)});
    EXPECT_EQ(attribs->general->labelAux2->text(), QStringLiteral("Texture:"));
    // Comparing just the end of the path keeps the test independent of the folder the model is in.
    EXPECT_TRUE(attribs->general->lineAux2->text().endsWith(QStringLiteral("blue.png")))
        << attribs->general->lineAux2->text().toStdString();

    // A model and a mesh inside it: the mesh's faces counted once.
    select({findEntry(w, QStringLiteral("two.obj")), findEntry(w, QStringLiteral("Mesh"))});
    // The model has 4 faces and so does its mesh; adding the two entries up would give 8.
    EXPECT_EQ(general(), QStringLiteral("mixed | Items: 2 | Faces: 4"));
    select({findEntry(w, QStringLiteral("left")), findEntry(w, QStringLiteral("right"))});
    // These groups share no faces, so here the counts do add up: 2 + 2 = 4.
    EXPECT_EQ(general(), QStringLiteral("mixed | Items: 2 | Faces: 4"));

    // Nothing selected: the labels keep their texts.
    workspace->clearSelection();
    // The labels are those of the mixed selection made just before, so this text depends on the
    // order of the steps above.
    EXPECT_EQ(general(), QStringLiteral("none | Items:  | Faces: "));
}

// A position is an index into kDensitySteps, with density 1 in the middle at 9. Values between two
// steps go to the nearer one: 0.6 is 0.067 from 1 / 1.5 but 0.1 from 1 / 2, so it gives position
// 8, while 0.55 is nearer to 1 / 2 and gives 7.
TEST(DensitySteps, PositionsTextsAndColours)
{
    struct Case {
        float density;
        int position;
        const char* text;
    };
    const Case cases[] = {
        {3.5f, 12, "3"},         // 3 is nearer than 5
        {2.5f, 12, "3"},         // halfway between 2 and 3: the upper step
        {0.005f, 0, "1 / 100"},  // below the table
        {150.0f, 18, "100"},     // above it
        {1.0f, 9, "1"},         {0.6f, 8, "1 / 1.5"}, {0.55f, 7, "1 / 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(densityStepFor(c.density), c.position) << c.density;
        EXPECT_EQ(densityText(kDensitySteps[densityStepFor(c.density)]), QString::fromLatin1(c.text)) << c.density;
    }
    // The three colours fix the neutral grey of density 1 and both ends of the scale.
    EXPECT_EQ(densityColour(1.0f), QColor(204, 204, 204));
    EXPECT_EQ(densityColour(100.0f), QColor(127, 0, 204));
    EXPECT_EQ(densityColour(0.01f), QColor(153, 255, 255));
}

// Moves the slider through its 19 positions and collects the text of each, so a missing, doubled
// or misplaced step changes the joined list. The model is split in two meshes because a mesh that
// is the whole model leaves the section disabled.
TEST_F(AttribsPanel, SliderShowsEveryDensity)
{
    open("texts", kTwoMeshesObj, nullptr, true);
    select({findEntry(*workspace, QStringLiteral("a"))});
    QStringList texts;
    for (int position = 0; position <= 18; ++position) {
        section().sliderDensity->setValue(position);
        texts << section().editDensity->text();
    }
    EXPECT_EQ(texts.join(QStringLiteral(", ")),
              QStringLiteral("1 / 100, 1 / 50, 1 / 30, 1 / 20, 1 / 10, 1 / 5, 1 / 3, 1 / 2, 1 / 1.5, 1, 1.5, 2, "
                             "3, 5, 10, 20, 30, 50, 100"));
}

TEST_F(AttribsPanel, DensitiesReachTheEngineAndTheTree)
{
    open("density", kTwoMeshesObj, nullptr, true);
    MeshEngine& engine = model->engine();
    ASSERT_EQ(engine.meshCount(), 2u);
    WorkspaceItem* a = findEntry(*workspace, QStringLiteral("a"));
    WorkspaceItem* b = findEntry(*workspace, QStringLiteral("b"));
    // Reads the density from the engine on each call, found through the mesh's engine index, so
    // the checks do not rely on what the panel shows.
    auto density = [&](WorkspaceItem* item) {
        return engine.meshSettings(std::uint32_t(item->node->meshRef()->mesh->engineIndex))->density();
    };
    engine.meshSettings(std::uint32_t(a->node->meshRef()->mesh->engineIndex))->setDensity(2.0f);
    engine.meshSettings(std::uint32_t(b->node->meshRef()->mesh->engineIndex))->setDensity(5.0f);

    select({a, b});
    EXPECT_TRUE(section().isEnabled());
    EXPECT_EQ(section().targetCount(), 2);
    // The mean 3.5 shows as 3, and showing it changes nothing.
    EXPECT_EQ(section().sliderDensity->value(), 12);
    EXPECT_EQ(section().editDensity->text(), QStringLiteral("3"));
    // The shown step, 3, is neither mesh's density. If moving the slider for display also ran the
    // edit, both meshes would be overwritten with 3.
    EXPECT_EQ(density(a), 2.0f);
    EXPECT_EQ(density(b), 5.0f);
    EXPECT_EQ(section().buttonSimplify->text(), QStringLiteral("Rebuild"));

    // Disabled by hand first, so that the check below proves the density change enabled it.
    actions.ui.actionSimplify->setEnabled(false);
    // Position 14 is density 10. An edit gives every target the same value, so the earlier 2 and 5
    // are both replaced.
    section().sliderDensity->setValue(14);
    EXPECT_EQ(density(a), 10.0f);
    EXPECT_EQ(density(b), 10.0f);
    EXPECT_TRUE(actions.ui.actionSimplify->isEnabled());
    EXPECT_EQ(swatchColour(a->icon(2)), densityColour(10.0f));
    EXPECT_EQ(swatchColour(b->icon(2)), densityColour(10.0f));

    section().sliderDensity->setValue(9);
    EXPECT_EQ(density(a), 1.0f);
    // Density 1 is the neutral value and has no swatch, so the icon must be removed and not just
    // recoloured.
    EXPECT_TRUE(a->icon(2).isNull());
    EXPECT_TRUE(b->icon(2).isNull());

    // The section's slots leave a single mesh of the pair alone.
    select({b});
    // Position 4 is 1 / 10, which a float cannot hold exactly, hence the tolerant comparison for
    // b. The value of a must stay exactly 1.
    section().sliderDensity->setValue(4);
    EXPECT_EQ(density(a), 1.0f);
    EXPECT_FLOAT_EQ(density(b), 0.1f);
}

// Here the targets are face sets inside one mesh, so weights and locks go through the facades of
// engine mesh 0 and not through the mesh settings. The weight given to blue before locking is what
// later shows that a lock hides a weight without erasing it.
TEST_F(AttribsPanel, LocksOfFaceSets)
{
    open("locks", kTwoMaterialsObj, kTwoMaterialsMtl, false);
    MeshEngine& engine = model->engine();
    ASSERT_EQ(engine.meshCount(), 1u);
    WorkspaceItem* mesh = findEntry(*workspace, QStringLiteral("Mesh"));
    WorkspaceItem* left = findEntry(*workspace, QStringLiteral("left"));
    WorkspaceItem* blue = findEntry(*workspace, QStringLiteral("blue"), WorkspaceItem::DeepNode);
    WorkspaceItem* red = findEntry(*workspace, QStringLiteral("red"), WorkspaceItem::DeepNode);

    // The only mesh is the whole model: nothing to weigh it against.
    select({mesh});
    EXPECT_FALSE(section().isEnabled());
    select({left});
    EXPECT_TRUE(section().isEnabled());

    // Face set weights: blue gets 2 (its swatch stays when the lock goes).
    select({blue});
    // Position 11 is density 2.
    section().sliderDensity->setValue(11);
    VertexWeightFacade* weights = engine.vertexWeights(0);
    VertexLockFacade* locks = engine.vertexLocks(0);
    auto faceSet = [](WorkspaceItem* item) { return std::uint32_t(item->node->meshRef()->faceSetIndex); };
    EXPECT_EQ(weights->faceSetWeight(faceSet(blue)), 2.0f);

    select({left, blue, red});
    EXPECT_EQ(section().targetCount(), 3);
    section().buttonLock->click();
    EXPECT_TRUE(section().actionLock->isChecked());
    // QIcon has no equality operator, so the icons are rendered at one size and compared by their
    // pixels.
    const QImage lockImage = QIcon(QStringLiteral(":/pic/FixVertices.png")).pixmap(16).toImage();
    for (WorkspaceItem* item : {left, blue, red}) {
        EXPECT_TRUE(locks->isFaceSetLocked(faceSet(item))) << item->text(0).toStdString();
        EXPECT_EQ(item->icon(2).pixmap(16).toImage(), lockImage) << item->text(0).toStdString();
    }
    // A locked target takes no density, so slider and text stay disabled until the lock is
    // removed.
    EXPECT_FALSE(section().sliderDensity->isEnabled());
    EXPECT_FALSE(section().editDensity->isEnabled());

    // A new selection shows the locks it finds.
    select({left});
    EXPECT_TRUE(section().actionLock->isChecked());

    select({left, blue, red});
    section().buttonLock->click();
    EXPECT_FALSE(section().actionLock->isChecked());
    EXPECT_TRUE(section().sliderDensity->isEnabled());
    for (WorkspaceItem* item : {left, blue, red})
        EXPECT_FALSE(locks->isFaceSetLocked(faceSet(item)));
    // Neither left nor red was given a weight, so nothing is left to show once the lock picture
    // goes; blue returns to the swatch of its weight 2.
    EXPECT_TRUE(left->icon(2).isNull());
    EXPECT_TRUE(red->icon(2).isNull());
    EXPECT_EQ(swatchColour(blue->icon(2)), densityColour(2.0f));
}

// A lock on a whole mesh is stored in the mesh's settings, unlike the face set locks above. The
// second half folds the General section and opens it again.
TEST_F(AttribsPanel, MeshLocksAndSectionCollapse)
{
    open("meshlock", kTwoMeshesObj, nullptr, true);
    MeshEngine& engine = model->engine();
    WorkspaceItem* a = findEntry(*workspace, QStringLiteral("a"));
    select({a});
    section().buttonLock->click();
    EXPECT_TRUE(engine.meshSettings(std::uint32_t(a->node->meshRef()->mesh->engineIndex))->isLocked());

    // The model entry collects both meshes; one is locked.
    select({findEntry(*workspace, QStringLiteral("two.obj"))});
    EXPECT_EQ(section().targetCount(), 2);
    // One locked mesh among the targets is enough to show the lock as set, although b is not
    // locked.
    EXPECT_TRUE(section().actionLock->isChecked());

    attribs->buttonGeneral->click();
    // The panel is not shown in this test, so isVisible() would be false in either state;
    // isHidden() tells whether the section itself was hidden.
    EXPECT_TRUE(attribs->general->isHidden());
    EXPECT_EQ(attribs->buttonGeneral->arrowType(), Qt::RightArrow);
    attribs->buttonGeneral->click();
    EXPECT_FALSE(attribs->general->isHidden());
    EXPECT_EQ(attribs->buttonGeneral->arrowType(), Qt::DownArrow);
}

}  // namespace
