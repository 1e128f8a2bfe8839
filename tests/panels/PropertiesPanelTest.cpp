// The properties panel of the real window with nothing selected: at start,
// after the selection is cleared, and after another model replaces the one
// whose entry was selected.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "panels/WAttribs.h"
#include "panels/Workspace.h"
#include "tests/support/RoadTestSupport.h"

namespace {

using PropertiesPanel = RoadTest;

// "type | label1 line1 | label2 line2" of the General section, and whether
// the Simplification section is enabled.
QString properties(const Quorvane& window)
{
    const WAttribsGeneral& general = *window.propertiesPanel()->general;
    return QStringLiteral("%1 | %2 %3 | %4 %5 || %6")
        .arg(general.lineType->text(), general.labelAux1->text(), general.lineAux1->text(), general.labelAux2->text(),
             general.lineAux2->text(),
             window.propertiesPanel()->simplification->isEnabled() ? QStringLiteral("enabled")
                                                                   : QStringLiteral("disabled"));
}

WorkspaceItem* entry(const Quorvane& window, const QString& text)
{
    const QList<QTreeWidgetItem*> items =
        window.workspacePanel()->tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : static_cast<WorkspaceItem*>(items.first());
}

TEST_F(PropertiesPanel, NothingSelectedReadsNone)
{
    // Before any model and any selection.
    EXPECT_EQ(properties(*window), QStringLiteral("none | Items:  | Faces:  || disabled"));

    ASSERT_TRUE(load("octahedron.obj", kOctahedronObj));
    EXPECT_EQ(properties(*window), QStringLiteral("none | Items:  | Faces:  || disabled"));

    window->workspacePanel()->tree->expandAll();
    WorkspaceItem* model = entry(*window, QStringLiteral("octahedron.obj"));
    ASSERT_NE(model, nullptr);
    model->setSelected(true);
    EXPECT_EQ(properties(*window), QStringLiteral("model file | Name: octahedron.obj | Faces: 8 || disabled"));

    // Cleared: the counts go, the labels keep their texts.
    window->workspacePanel()->clearSelection();
    EXPECT_EQ(properties(*window), QStringLiteral("none | Name:  | Faces:  || disabled"));

    // Another model replaces the one whose entry is selected: the panel
    // speaks of no entry of the old tree.
    window->workspacePanel()->tree->expandAll();
    entry(*window, QStringLiteral("octahedron.obj"))->setSelected(true);
    ASSERT_TRUE(load("grid.obj", gridObj(3)));
    EXPECT_TRUE(window->workspacePanel()->selectedItems().isEmpty());
    EXPECT_EQ(properties(*window), QStringLiteral("none | Name:  | Faces:  || disabled"));
}

}  // namespace
