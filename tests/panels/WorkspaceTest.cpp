// The workspace tree: entries built from an imported scene, the selection
// written into the scene's flags, the eye column, material double clicks,
// isolation and the selection of a picked node.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <map>

#include "panels/NodeText.h"
#include "panels/Workspace.h"
#include "resources/Resources.h"
#include "tests/panels/PanelTestSupport.h"

namespace {

// Three meshes "a", "b", "c" when split by groups.
const char* const kThreeMeshesObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 4 0 0\nv 5 0 0\nv 5 1 0\n"
    "g a\nf 1 2 3\ng b\nf 4 5 6\ng c\nf 7 8 9\n";

// One line per entry, indented by depth: its text, its kind and "eye" when
// column 1 shows an icon.
QStringList treeLines(const Workspace& workspace)
{
    QStringList lines;
    forEachEntry(workspace, [&](WorkspaceItem* entry, int depth) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + entry->text(0) + QStringLiteral(" [%1]").arg(entry->kind);
        if (!entry->icon(1).isNull())
            line += QStringLiteral(" eye");
        lines << line;
        return true;
    });
    return lines;
}

// The selected flag of every entry's node, by the entry's text.
std::map<QString, bool> selectedFlags(const Workspace& workspace)
{
    std::map<QString, bool> flags;
    forEachEntry(workspace, [&](WorkspaceItem* entry, int) {
        if (entry->kind != WorkspaceItem::MaterialEntry)
            flags[entry->text(0)] = entry->node->hasFlag(SceneNode::Selected);
        return true;
    });
    return flags;
}

class WorkspacePanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerResources(); }

    void open(const char* folder, const char* obj, const char* mtl, bool split)
    {
        model = std::make_unique<LoadedModel>(folder, obj, mtl, split);
        workspace = std::make_unique<Workspace>();
        workspace->scene = &model->scene();
        workspace->ui = &actions.ui;
        workspace->resize(300, 400);
        workspace->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace.get(), 60000));
        rebuild();
    }

    // A new tree with every entry shown.
    void rebuild()
    {
        workspace->rebuildTree();
        workspace->tree->expandAll();
    }

    // Clicks the entry's eye (column 1) with the mouse.
    void clickEye(WorkspaceItem* entry)
    {
        const QRect rect = workspace->tree->visualItemRect(entry);
        const int eyeX = workspace->tree->header()->sectionViewportPosition(1) + 4;
        const QPoint point(eyeX, rect.center().y());
        ASSERT_EQ(workspace->tree->itemAt(point), entry);
        ASSERT_EQ(workspace->tree->indexAt(point).column(), 1);
        QTest::mouseClick(workspace->tree->viewport(), Qt::LeftButton, {}, point);
    }

    TestActions actions;
    std::unique_ptr<LoadedModel> model;
    std::unique_ptr<Workspace> workspace;
};

TEST_F(WorkspacePanel, EntriesOfAnImportedModel)
{
    open("entries", kTwoMaterialsObj, kTwoMaterialsMtl, false);
    EXPECT_EQ(treeLines(*workspace), (QStringList{
                                         QStringLiteral("Models [3]"),
                                         QStringLiteral("  two.obj [2]"),
                                         QStringLiteral("    Materials [0]"),
                                         QStringLiteral("      two.mtl [0]"),
                                         QStringLiteral("        red [1]"),
                                         QStringLiteral("        blue [1]"),
                                         QStringLiteral("    Mesh [0] eye"),
                                         QStringLiteral("      left [0] eye"),
                                         QStringLiteral("      right [0] eye"),
                                         QStringLiteral("        blue [0] eye"),
                                         QStringLiteral("        red [0] eye"),
                                     }));
    EXPECT_EQ(workspace->rootItem, workspace->tree->topLevelItem(0));
    EXPECT_TRUE(workspace->rootItem->isExpanded());
    // The eye column is shown rightmost.
    EXPECT_EQ(workspace->tree->header()->visualIndex(1), 2);

    // A model without a name, a face set with neither name nor material.
    model->model->name = RefString();
    WorkspaceItem* red = findEntry(*workspace, QStringLiteral("red"));
    ASSERT_NE(red, nullptr);
    SceneNode* unnamedRed = findEntry(*workspace, QStringLiteral("right"))->childItem(1)->node;
    unnamedRed->meshRef()->setMaterial(nullptr);
    workspace->rebuildTree();
    const QStringList lines = treeLines(*workspace);
    EXPECT_EQ(lines.value(1), QStringLiteral("  noname [2]"));
    EXPECT_EQ(lines.value(10), QStringLiteral("         [0] eye"));
}

TEST_F(WorkspacePanel, SelectionMarksTheScene)
{
    open("selection", kTwoMaterialsObj, kTwoMaterialsMtl, false);
    QSignalSpy selectionSpy(workspace.get(), &Workspace::itemSelectionChanged);
    QSignalSpy shownSpy(workspace.get(), &Workspace::selectionOrVisibilityChanged);

    // A model marks its groups and meshes but nothing below a mesh.
    findEntry(*workspace, QStringLiteral("two.obj"))->setSelected(true);
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(shownSpy.count(), 1);
    std::map<QString, bool> expected = {{QStringLiteral("Models"), false},   {QStringLiteral("two.obj"), true},
                                        {QStringLiteral("Materials"), true}, {QStringLiteral("two.mtl"), true},
                                        {QStringLiteral("Mesh"), true},      {QStringLiteral("left"), false},
                                        {QStringLiteral("right"), false},    {QStringLiteral("blue"), false},
                                        {QStringLiteral("red"), false}};
    EXPECT_EQ(selectedFlags(*workspace), expected);

    // A mesh below the model level marks only itself; a mesh group marks its
    // face sets.
    workspace->clearSelection();
    findEntry(*workspace, QStringLiteral("Mesh"))->setSelected(true);
    findEntry(*workspace, QStringLiteral("right"))->setSelected(true);
    expected = {{QStringLiteral("Models"), false},    {QStringLiteral("two.obj"), false},
                {QStringLiteral("Materials"), false}, {QStringLiteral("two.mtl"), false},
                {QStringLiteral("Mesh"), true},       {QStringLiteral("left"), false},
                {QStringLiteral("right"), true},      {QStringLiteral("blue"), true},
                {QStringLiteral("red"), true}};
    EXPECT_EQ(selectedFlags(*workspace), expected);
    EXPECT_EQ(workspace->selectedItems().size(), 2);

    workspace->clearSelection();
    for (const auto& [text, selected] : selectedFlags(*workspace))
        EXPECT_FALSE(selected) << text.toStdString();
}

TEST_F(WorkspacePanel, DoubleClickOnAMaterialSelectsItsFaceSets)
{
    open("material", kTwoMaterialsObj, kTwoMaterialsMtl, false);
    WorkspaceItem* material = findEntry(*workspace, QStringLiteral("red"));
    ASSERT_EQ(material->kind, WorkspaceItem::MaterialEntry);
    const QRect rect = workspace->tree->visualItemRect(material);
    QTest::mouseClick(workspace->tree->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(material->isSelected());
    QSignalSpy selectionSpy(workspace.get(), &Workspace::itemSelectionChanged);
    QSignalSpy shownSpy(workspace.get(), &Workspace::selectionOrVisibilityChanged);

    QTest::mouseDClick(workspace->tree->viewport(), Qt::LeftButton, {}, rect.center());

    QStringList selected;
    for (WorkspaceItem* entry : workspace->selectedItems())
        selected << QStringLiteral("%1 [%2]").arg(entry->text(0)).arg(entry->kind);
    selected.sort();
    // The face sets that use red: "left" and the unnamed one in "right".
    EXPECT_EQ(selected.join(QLatin1Char(',')), QStringLiteral("left [0],red [0],red [1]"));
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(shownSpy.count(), 1);
    EXPECT_TRUE(findEntry(*workspace, QStringLiteral("left"))->node->hasFlag(SceneNode::Selected));
    EXPECT_FALSE(findEntry(*workspace, QStringLiteral("right"))->childItem(0)->node->hasFlag(SceneNode::Selected));
}

TEST_F(WorkspacePanel, EyeHidesTheSelectionOrOneEntry)
{
    open("eye", kThreeMeshesObj, nullptr, true);
    WorkspaceItem* a = findEntry(*workspace, QStringLiteral("a"));
    WorkspaceItem* b = findEntry(*workspace, QStringLiteral("b"));
    WorkspaceItem* c = findEntry(*workspace, QStringLiteral("c"));
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr)
        << treeLines(*workspace).join(QLatin1Char('\n')).toStdString();
    // b starts hidden: the clicked entry decides for all.
    b->node->setFlag(SceneNode::Hidden, true);
    rebuild();
    a = findEntry(*workspace, QStringLiteral("a"));
    b = findEntry(*workspace, QStringLiteral("b"));
    c = findEntry(*workspace, QStringLiteral("c"));
    const QImage closedEye = QIcon(QStringLiteral(":/pic/EyeClosed.png")).pixmap(16).toImage();
    EXPECT_EQ(b->icon(1).pixmap(16).toImage(), closedEye);
    for (WorkspaceItem* entry : {a, b, c})
        entry->setSelected(true);
    QSignalSpy shownSpy(workspace.get(), &Workspace::selectionOrVisibilityChanged);

    auto hidden = [&] {
        return QString::fromLatin1("%1%2%3")
            .arg(int(a->node->hasFlag(SceneNode::Hidden)))
            .arg(int(b->node->hasFlag(SceneNode::Hidden)))
            .arg(int(c->node->hasFlag(SceneNode::Hidden)));
    };
    clickEye(a);
    EXPECT_EQ(hidden(), QStringLiteral("111"));
    for (WorkspaceItem* entry : {a, b, c})
        EXPECT_EQ(entry->icon(1).pixmap(16).toImage(), closedEye);
    EXPECT_EQ(shownSpy.count(), 1);
    // The click neither selected nor deselected anything.
    EXPECT_EQ(workspace->selectedItems().size(), 3);

    clickEye(b);
    EXPECT_EQ(hidden(), QStringLiteral("000"));

    // An entry that is not selected changes alone.
    workspace->clearSelection();
    c->setSelected(false);
    a->setSelected(true);
    clickEye(c);
    EXPECT_EQ(hidden(), QStringLiteral("001"));
    EXPECT_FALSE(c->isSelected());

    // The model and "Models" entries have no eye.
    shownSpy.clear();
    workspace->toggleVisibility(workspace->rootItem);
    workspace->toggleVisibility(workspace->rootItem->childItem(0));
    EXPECT_EQ(shownSpy.count(), 0);
    EXPECT_FALSE(model->model->hasFlag(SceneNode::Hidden));
}

TEST_F(WorkspacePanel, IsolationAndItsColours)
{
    open("isolate", kThreeMeshesObj, nullptr, true);
    Scene& scene = model->scene();
    // Only "Models" selected: nothing to isolate, the selection stays.
    workspace->rootItem->setSelected(true);
    workspace->isolateSelection();
    EXPECT_FALSE(scene.isolated->hasChildren());
    EXPECT_EQ(workspace->selectedItems().size(), 1);

    workspace->clearSelection();
    WorkspaceItem* a = findEntry(*workspace, QStringLiteral("a"));
    a->setSelected(true);
    workspace->isolateSelection();
    ASSERT_TRUE(scene.isolated->hasChildren());
    auto* link = static_cast<LinkNode*>(scene.isolated->firstChild());
    EXPECT_EQ(link->tag, node_tags::Link);
    EXPECT_EQ(link->target, a->node);
    EXPECT_TRUE(workspace->selectedItems().isEmpty());
    EXPECT_EQ(a->foreground(0).color(), workspace->palette().color(QPalette::Highlight));

    // A new palette (a colour theme) ends the highlighting, not the isolation.
    const QPalette saved = QApplication::palette();
    QPalette themed = saved;
    themed.setColor(QPalette::Text, QColor(12, 34, 56));
    QApplication::setPalette(themed);
    // A running application hands every widget this event; the test
    // program runs no event loop of its own.
    QEvent change(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(workspace.get(), &change);
    EXPECT_EQ(a->foreground(0).color(), QColor(12, 34, 56));
    EXPECT_TRUE(scene.isolated->hasChildren());
    QApplication::setPalette(saved);
    QCoreApplication::sendEvent(workspace.get(), &change);

    a->setSelected(true);
    workspace->isolateSelection();
    workspace->backFromIsolation();
    EXPECT_FALSE(scene.isolated->hasChildren());
    EXPECT_EQ(a->foreground(0).color(), workspace->palette().color(QPalette::Text));
}

TEST_F(WorkspacePanel, SelectingAPickedNode)
{
    open("pick", kTwoMaterialsObj, kTwoMaterialsMtl, false);
    workspace->tree->collapseAll();
    WorkspaceItem* left = findEntry(*workspace, QStringLiteral("left"));
    QSignalSpy shownSpy(workspace.get(), &Workspace::selectionOrVisibilityChanged);

    workspace->selectNodeItem(left->node, true);
    EXPECT_TRUE(left->isSelected());
    EXPECT_TRUE(left->node->hasFlag(SceneNode::Selected));
    // Scrolled into view: its parents are expanded.
    EXPECT_TRUE(left->parent()->isExpanded());
    EXPECT_TRUE(workspace->rootItem->isExpanded());
    // One from the selection slot, one from the pick.
    EXPECT_EQ(shownSpy.count(), 2);

    workspace->selectNodeItem(left->node, false);
    EXPECT_FALSE(left->isSelected());
    EXPECT_FALSE(left->node->hasFlag(SceneNode::Selected));

    // A node the tree does not show: nothing happens.
    shownSpy.clear();
    workspace->selectNodeItem(model->scene().isolated, true);
    EXPECT_EQ(shownSpy.count(), 0);
    EXPECT_TRUE(workspace->selectedItems().isEmpty());
}

}  // namespace
