// The "Workspace" dock: the scene's "Models" group as a tree.
//
// One entry per loaded model (a group named after its file), the groups,
// meshes and face sets inside it, and each materials node with one entry per
// material. The panel keeps the scene nodes' Selected and Hidden flags in
// step with the tree: selecting entries marks their nodes selected, clicking
// an entry's eye (column 1) hides or shows its node. It also isolates the
// selected nodes (links under the scene's "Isolated" group) and returns from
// isolation, and selects the entry of a node picked in the 3D view.
//
// Columns: 0 the name with an icon, 1 the eye, 2 the density swatch or lock
// icon that the properties panel sets (empty after every rebuild). The eye
// column is shown rightmost.
//
// The tree is built from the scene by rebuildTree() (on the Document's
// modelChanged: after each load and after the preferences, which may switch
// the precision) and is stale in between; the scene's flags are never
// touched by a rebuild. GUI thread only; the flags are written without a
// lock (no task runs meanwhile, every task wait being modal).
//
// Signals: selectionOrVisibilityChanged() after every change of selection
// or visibility (the main window refreshes the view; the model itself is
// unchanged), itemSelectionChanged() after a selection change (the
// properties panel refreshes).
#pragma once

#include <QIcon>
#include <QList>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

#include <cstdint>

#include "runtime/StaticPools.h"

class Material;
class QAction;
class QVBoxLayout;
class Scene;
class SceneNode;
class Workspace;
struct MainWindowUi;

// One entry of the tree. Entries come from a fixed-block pool of their own
// (new yields null when memory is exhausted); the tree deletes an entry's
// children with it.
class WorkspaceItem : public QTreeWidgetItem {
    QV_POOLED_OBJECT(WorkspaceItem)
public:
    enum Kind : std::int32_t {
        DeepNode = 0,  // any node below the model level
        MaterialEntry = 1,
        ModelEntry = 2,   // a loaded model (depth 1)
        ModelsEntry = 3,  // the "Models" group (depth 0)
    };
    static constexpr int kType = QTreeWidgetItem::UserType;

    // A top-level entry (parent null) or a child of parent.
    WorkspaceItem(WorkspaceItem* parent, SceneNode* node, std::int32_t kind);

    SceneNode* node = nullptr;     // for a material entry, its materials node
    Material* material = nullptr;  // material entries only
    std::int32_t kind = DeepNode;

    WorkspaceItem* childItem(int i) const { return static_cast<WorkspaceItem*>(child(i)); }
};

// The tree view. A press on the eye column toggles the visibility and is not
// passed to the tree (so it neither selects nor drags); so are the release
// and the moves over that column.
class WorkspaceTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    WorkspaceTreeWidget(QWidget* parent, Workspace* workspace);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The entry whose eye column lies under the point, or null.
    WorkspaceItem* eyeItemAt(const QPoint& point) const;

    Workspace* workspace_;
};

class Workspace : public QWidget {
    Q_OBJECT

public:
    explicit Workspace(QWidget* parent = nullptr);
    ~Workspace() override;

    // Throws the entries away and builds them again from the scene's
    // "Models" group; nothing without a scene.
    void rebuildTree();
    // The tree's selected entries.
    QList<WorkspaceItem*> selectedItems() const;
    // Selects (or deselects) the first entry, depth first, that shows node,
    // expands it and scrolls to it; nothing when no entry shows node (a node
    // of the "Isolated" group, say).
    void selectNodeItem(SceneNode* node, bool select);
    // Hides or shows the entry's node, or every selected one when the entry
    // is selected (the eye click).
    void toggleVisibility(WorkspaceItem* item);

    // Set by the main window right after construction; not owned. The
    // panels take the engine from the Document (EngineServices), which
    // replaces it on a precision switch.
    Scene* scene = nullptr;
    MainWindowUi* ui = nullptr;

    QVBoxLayout* layout = nullptr;
    WorkspaceTreeWidget* tree = nullptr;
    WorkspaceItem* rootItem = nullptr;  // the "Models" entry; null before the first build
    QAction* expandAllAction = nullptr;

public slots:
    void clearSelection();
    // Links every selected node (but the "Models" group) under "Isolated"
    // and marks its entry in the highlight colour.
    void isolateSelection();
    void backFromIsolation();

signals:
    void selectionOrVisibilityChanged();
    void itemSelectionChanged();

protected:
    bool event(QEvent* event) override;

private slots:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onItemPressed(QTreeWidgetItem* item, int column);
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onItemSelectionChanged();
    void onContextMenu(const QPoint& pos);
    void expandAll();

private:
    enum IconIndex {
        IconMesh,
        IconMeshFile,
        IconMeshGroups,
        IconMaterial,
        IconMaterialFile,
        IconEyeOpen,
        IconEyeClosed
    };

    // The entry for node at depth under parent (null: top level), with the
    // entries of its subtree; null when memory is exhausted.
    WorkspaceItem* addNodeItems(WorkspaceItem* parent, SceneNode* node, int depth);
    void addMaterialItems(WorkspaceItem* item, SceneNode* materialsNode);
    // Marks the entry's node selected and, unless it is a mesh below the
    // model level, its child entries' nodes; a node already marked ends the
    // walk there.
    void selectSubtree(WorkspaceItem* item);
    // The selection of the tree into the scene's flags, then both signals.
    void applySelection();
    void setHidden(WorkspaceItem* item, bool hide);
    // Column 0's text colour of every entry below rootItem.
    void setEntryTextColor(const QColor& color);

    QIcon icons_[7];
    bool selectingByMaterial_ = false;
};
