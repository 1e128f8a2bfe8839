/*
 * Mirrors the scene's node tree as tree entries and carries the user's selection and visibility
 * choices back to the nodes as flags. rebuildTree creates the entries recursively; each one keeps
 * a plain pointer to its node, so the tree must be rebuilt when the nodes change. A selection
 * change ends in applySelection, which derives the Selected flags anew from the selected entries
 * and then emits the signals. Clicks in the eye column bypass selection and go to
 * toggleVisibility. Isolation works on the selected entries and marks them by text colour, which
 * is reset separately from the scene.
 */
#include "panels/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "document/MainWindowUi.h"
#include "document/UiMetric.h"
#include "model/Material.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "panels/NodeText.h"

// A non-null parent adopts the entry as its last child at once; with a null parent it belongs to
// no tree until addTopLevelItem.
WorkspaceItem::WorkspaceItem(WorkspaceItem* parent, SceneNode* node, std::int32_t kind)
    : QTreeWidgetItem(parent, kType), node(node), kind(kind)
{}

// ---- the tree view ------------------------------------------------------------------

WorkspaceTreeWidget::WorkspaceTreeWidget(QWidget* parent, Workspace* workspace)
    : QTreeWidget(parent), workspace_(workspace)
{
    setObjectName(QStringLiteral("tree"));
    setColumnCount(3);
    setIndentation(scaledByIconMetric(12));
    setRootIsDecorated(false);
    // A double click is used to select by material, so it must not also fold or unfold the entry.
    setExpandsOnDoubleClick(false);
    QHeaderView* head = header();
    head->setVisible(false);
    head->setStretchLastSection(false);
    const QFontMetrics metrics(font());
    const int s = metrics.height() + metrics.descent();
    // The hidden header still sets the column widths. With a font height of 16 and a descent of 4,
    // s is 20 and the two fixed columns are 20 + 10 = 30 pixels wide.
    head->setDefaultSectionSize(s + s / 2);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    head->setSectionResizeMode(1, QHeaderView::Fixed);
    head->setSectionResizeMode(2, QHeaderView::Fixed);
    // The density column sits left of the eye, so the eye is rightmost.
    head->moveSection(2, 1);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

WorkspaceItem* WorkspaceTreeWidget::eyeItemAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    // The index carries the logical column, so the eye stays column 1 although it is shown last.
    if (!index.isValid() || index.column() != 1)
        return nullptr;
    return static_cast<WorkspaceItem*>(itemFromIndex(index));
}

void WorkspaceTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (WorkspaceItem* item = eyeItemAt(event->position().toPoint())) {
        // Returning before the base class keeps the selection as it is, which toggleVisibility
        // needs in order to apply the change to all selected entries.
        workspace_->toggleVisibility(item);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void WorkspaceTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class did not see a press on the eye, so it is not given the release either.
    if (eyeItemAt(event->position().toPoint()) != nullptr)
        return;
    QTreeWidget::mouseReleaseEvent(event);
}

void WorkspaceTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Keeps a drag from extending the selection while the pointer is over the eye column.
    if (eyeItemAt(event->position().toPoint()) != nullptr)
        return;
    QTreeWidget::mouseMoveEvent(event);
}

// ---- the panel ---------------------------------------------------------------------

Workspace::Workspace(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace"));
    layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("layout"));
    layout->setSpacing(scaledByIconMetric(1));
    const int margin = scaledByIconMetric(2);
    layout->setContentsMargins(margin, margin, margin, margin);
    tree = new WorkspaceTreeWidget(this, this);
    layout->addWidget(tree);

    // icons_ is indexed by the Icon constants, so the order of these paths must match theirs.
    const char* const iconPaths[7] = {"://pic/Mesh.png",     "://pic/MeshFile.png",     "://pic/MeshGroups.png",
                                      "://pic/Material.png", "://pic/MaterialFile.png", "://pic/EyeOpen.png",
                                      "://pic/EyeClosed.png"};
    for (int i = 0; i < 7; ++i)
        icons_[i] = QIcon(QString::fromLatin1(iconPaths[i]));

    expandAllAction = new QAction(tr("Expand All"), this);
    expandAllAction->setObjectName(QStringLiteral("expandAllAction"));
    connect(expandAllAction, &QAction::triggered, this, &Workspace::expandAll);

    connect(tree, &QTreeWidget::itemChanged, this, &Workspace::onItemChanged);
    connect(tree, &QTreeWidget::itemPressed, this, &Workspace::onItemPressed);
    connect(tree, &QTreeWidget::itemClicked, this, &Workspace::onItemClicked);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &Workspace::onItemDoubleClicked);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &Workspace::onItemSelectionChanged);
    connect(tree, &QWidget::customContextMenuRequested, this, &Workspace::onContextMenu);
}

Workspace::~Workspace()
{
    // The entries go with the tree; the selection slot must not run on a
    // half-destroyed panel meanwhile.
    disconnect(tree, nullptr, this, nullptr);
}

// ---- building ----------------------------------------------------------------------

void Workspace::rebuildTree()
{
    if (scene == nullptr || tree == nullptr)
        return;
    // An empty selection first, so that the selection slot never walks
    // entries that are being deleted.
    tree->clearSelection();
    // Deleting the top entry also deletes its descendants and takes it out of the tree.
    delete rootItem;
    // Cleared before the next return, so a scene without models leaves a null root, which the
    // other methods test for, instead of a dangling one.
    rootItem = nullptr;
    if (scene->models == nullptr)
        return;
    rootItem = addNodeItems(nullptr, scene->models, 0);
    if (rootItem != nullptr)
        rootItem->setExpanded(true);
}

WorkspaceItem* Workspace::addNodeItems(WorkspaceItem* parent, SceneNode* node, int depth)
{
    // The kind comes from the depth alone: 0 is the root, 1 a model, and 2 or more a deep node,
    // whatever the node's tag.
    const std::int32_t kind = depth == 0   ? WorkspaceItem::ModelsEntry
                              : depth == 1 ? WorkspaceItem::ModelEntry
                                           : WorkspaceItem::DeepNode;
    auto* item = new WorkspaceItem(parent, node, kind);
    if (item == nullptr)
        return nullptr;
    if (parent == nullptr)
        tree->addTopLevelItem(item);

    // The eye shows the node's state: a rebuild that keeps the scene (after
    // the preferences) keeps hidden nodes hidden.
    if (node->hasFlag(SceneNode::HasContent) && kind == WorkspaceItem::DeepNode)
        item->setIcon(1, icons_[node->hasFlag(SceneNode::Hidden) ? IconEyeClosed : IconEyeOpen]);

    if (node->isGroup) {
        QString text = nodeName(node);
        // Tested before the tags, so a model keeps the file icon even when its node is tagged as a
        // mesh; unnamed, it then reads "noname" and not "Mesh".
        if (kind == WorkspaceItem::ModelEntry) {
            item->setIcon(0, icons_[IconMeshFile]);
        } else if (node->tag == node_tags::Group || node->tag == node_tags::MeshGroup) {
            item->setIcon(0, icons_[IconMeshGroups]);
        } else if (node->tag == node_tags::Mesh) {
            item->setIcon(0, icons_[IconMesh]);
            if (node->name.empty())
                text = QStringLiteral("Mesh");
        }
        item->setText(0, text.isEmpty() ? QStringLiteral("noname") : text);
        // Recursing in sibling order gives the entries the same order as the nodes.
        if (GroupNode* group = node->asGroup())
            for (SceneNode* child = group->firstChild(); child != nullptr; child = child->nextSibling())
                addNodeItems(item, child, depth + 1);
    } else if (node->tag == node_tags::MeshFaceSet) {
        const MeshBinding* binding = node->meshRef();
        // A face set shows its own name if it has one, else the name of its material. With
        // neither, the entry stays without text and icon but still exists, so it can be selected.
        if (!node->name.empty()) {
            item->setIcon(0, icons_[IconMeshGroups]);
            item->setText(0, nodeName(node));
        } else if (binding != nullptr && binding->material != nullptr && !binding->material->name.empty()) {
            item->setIcon(0, icons_[IconMaterial]);
            item->setText(0, refText(binding->material->name));
        }
    } else if (node->tag == node_tags::Materials) {
        item->setIcon(0, icons_[IconMaterialFile]);
        item->setText(0, nodeName(node));
        addMaterialItems(item, node);
    }
    return item;
}

void Workspace::addMaterialItems(WorkspaceItem* item, SceneNode* materialsNode)
{
    // The cast is valid because addNodeItems calls this only for a node tagged as Materials.
    const auto* materials = static_cast<const MaterialsNode*>(materialsNode);
    for (std::uint32_t i = 0; i < materials->materials.count; ++i) {
        Material* material = materials->materials.items[i];
        // Each material entry points to the shared materials node, so selecting one flags that
        // whole node; the material itself is kept in the entry.
        auto* entry = new WorkspaceItem(item, materialsNode, WorkspaceItem::MaterialEntry);
        if (entry == nullptr)
            return;
        entry->material = material;
        entry->setIcon(0, icons_[IconMaterial]);
        // A null slot still gets an entry, only without a name.
        if (material != nullptr)
            entry->setText(0, refText(material->name));
    }
}

// ---- selection -----------------------------------------------------------------------

QList<WorkspaceItem*> Workspace::selectedItems() const
{
    QList<WorkspaceItem*> items;
    for (QTreeWidgetItem* item : tree->selectedItems())
        items.append(static_cast<WorkspaceItem*>(item));
    return items;
}

// Walks the entries below item, not the scene's nodes, and flags the node behind each.
void Workspace::selectSubtree(WorkspaceItem* item)
{
    SceneNode* node = item->node;
    // Stops at a node already flagged, so selecting a parent and its child does not walk the
    // child's branch twice. This relies on applySelection clearing the earlier flags first. It
    // also ends the walk at material entries below a selected materials node, since they share its
    // flag.
    if (node == nullptr || node->hasFlag(SceneNode::Selected))
        return;
    node->setFlag(SceneNode::Selected, true);
    // A mesh below the model level marks only itself: its face sets are
    // selected only when their own entries are.
    if (item->childCount() == 0 || (node->tag == node_tags::Mesh && item->kind == WorkspaceItem::DeepNode))
        return;
    for (int i = 0; i < item->childCount(); ++i)
        selectSubtree(item->childItem(i));
}

void Workspace::applySelection()
{
    // The flags are rebuilt from nothing rather than adjusted by the difference, so entries that
    // were deselected need no tracking.
    if (scene != nullptr && scene->models != nullptr)
        scene->models->setSelected(false);
    for (WorkspaceItem* item : selectedItems())
        selectSubtree(item);
    // Emitted after the last flag is set, so receivers see the complete selection.
    emit itemSelectionChanged();
    emit selectionOrVisibilityChanged();
}

void Workspace::onItemSelectionChanged()
{
    // While onItemDoubleClicked selects entries one by one, each change would otherwise rebuild
    // all the flags and emit both signals.
    if (selectingByMaterial_)
        return;
    applySelection();
}

void Workspace::onItemDoubleClicked(QTreeWidgetItem* clicked, int)
{
    auto* item = static_cast<WorkspaceItem*>(clicked);
    if (item == nullptr || item->kind != WorkspaceItem::MaterialEntry || rootItem == nullptr)
        return;
    const Material* material = item->material;
    // Must be reset before applySelection's work is needed again; while it is true, selection
    // changes do not reach the nodes.
    selectingByMaterial_ = true;
    // Depth first over every entry: select the face sets that use the
    // material; the entries selected before stay selected.
    QList<WorkspaceItem*> stack{rootItem};
    while (!stack.isEmpty()) {
        WorkspaceItem* entry = stack.takeLast();
        const SceneNode* node = entry->node;
        if (node != nullptr && node->tag == node_tags::MeshFaceSet) {
            const MeshBinding* binding = node->meshRef();
            if (binding != nullptr && binding->material == material)
                entry->setSelected(true);
        }
        // Children are pushed last to first, so takeLast returns them in tree order.
        for (int i = entry->childCount(); i-- > 0;)
            stack.append(entry->childItem(i));
    }
    selectingByMaterial_ = false;
    // Makes up for the suppressed slot calls with one pass over the final selection.
    applySelection();
}

void Workspace::selectNodeItem(SceneNode* node, bool select)
{
    // The first entry, depth first, that shows node.
    auto find = [node](WorkspaceItem* top) -> WorkspaceItem* {
        QList<WorkspaceItem*> stack{top};
        while (!stack.isEmpty()) {
            WorkspaceItem* entry = stack.takeLast();
            // Material entries share their node with the materials entry above them. A parent is
            // visited before its children, so the search returns the materials entry and not one
            // of the materials.
            if (entry->node == node)
                return entry;
            for (int i = entry->childCount(); i-- > 0;)
                stack.append(entry->childItem(i));
        }
        return nullptr;
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (WorkspaceItem* hit = find(static_cast<WorkspaceItem*>(tree->topLevelItem(i)))) {
            // Adds to or removes from the current selection without replacing it. If the state
            // changes, the selection slot runs within this call and updates the node flags.
            hit->setSelected(select);
            hit->setExpanded(true);
            // Scrolling also expands the collapsed parents, so an entry deep in the tree becomes
            // visible.
            tree->scrollToItem(hit, QAbstractItemView::EnsureVisible);
            // Needed when the entry was already in the requested state, as the selection slot does
            // not run then.
            emit selectionOrVisibilityChanged();
            return;
        }
    }
}

// The node flags follow through the selection slot, so they need no clearing here.
void Workspace::clearSelection() { tree->clearSelection(); }

// ---- visibility ----------------------------------------------------------------------

void Workspace::setHidden(WorkspaceItem* item, bool hide)
{
    // Changes the flag and the icon together so that they agree. It emits nothing, leaving the
    // caller to announce a whole batch once, and needs an entry with a node.
    item->node->setFlag(SceneNode::Hidden, hide);
    item->setIcon(1, icons_[hide ? IconEyeClosed : IconEyeOpen]);
}

void Workspace::toggleVisibility(WorkspaceItem* item)
{
    // Models, model and material entries have no eye.
    auto hasEye = [](const WorkspaceItem* entry) {
        return entry->node != nullptr && entry->node->hasFlag(SceneNode::HasContent) &&
               entry->kind == WorkspaceItem::DeepNode;
    };
    if (item == nullptr || !(item->flags() & Qt::ItemIsEnabled) || !hasEye(item))
        return;
    // The new state comes from the clicked entry and is applied to the whole selection. If the
    // clicked entry is visible and another selected one is hidden, both end up hidden instead of
    // swapping.
    const bool hide = !item->node->hasFlag(SceneNode::Hidden);
    // Clicking the eye of an entry outside the selection changes that entry alone.
    if (item->isSelected()) {
        for (WorkspaceItem* entry : selectedItems())
            if (hasEye(entry))
                setHidden(entry, hide);
    } else {
        setHidden(item, hide);
    }
    emit selectionOrVisibilityChanged();
}

// ---- isolation and colours -------------------------------------------------------------

void Workspace::isolateSelection()
{
    if (scene == nullptr)
        return;
    const QColor highlight = palette().color(QPalette::Highlight);
    bool isolated = false;
    for (WorkspaceItem* item : selectedItems()) {
        // The root stands for all models, so it is neither isolated nor coloured.
        if (item == rootItem || item->node == nullptr)
            continue;
        item->setForeground(0, highlight);
        if (scene->isolateNode(item->node))
            isolated = true;
    }
    // The bounds are updated once, after the last node is added, and scene->isolated is used only
    // after a node was isolated. If none was, the selection stays.
    if (isolated) {
        scene->isolated->updateBounds();
        tree->clearSelection();
    }
}

void Workspace::backFromIsolation()
{
    if (scene != nullptr)
        scene->clearIsolation();
    tree->clearSelection();
    // Resets the colour of every entry below the root, since no record is kept of which ones were
    // highlighted.
    setEntryTextColor(palette().color(QPalette::Text));
}

void Workspace::setEntryTextColor(const QColor& color)
{
    if (rootItem == nullptr)
        return;
    QList<WorkspaceItem*> stack;
    // Starts below the root, which isolateSelection never colours. The order of the walk does not
    // matter here, so children are pushed as they come.
    for (int i = 0; i < rootItem->childCount(); ++i)
        stack.append(rootItem->childItem(i));
    while (!stack.isEmpty()) {
        WorkspaceItem* entry = stack.takeLast();
        entry->setForeground(0, color);
        for (int i = 0; i < entry->childCount(); ++i)
            stack.append(entry->childItem(i));
    }
}

bool Workspace::event(QEvent* event)
{
    // The base class handles the event first and its result is returned unchanged. The entries
    // carry explicit text colours that do not follow a new palette, so they are set again
    // afterwards; the isolation in the scene stays.
    const bool result = QWidget::event(event);
    // A colour theme ends the highlighting of isolated entries.
    if (event->type() == QEvent::PaletteChange && tree != nullptr && rootItem != nullptr)
        setEntryTextColor(QApplication::palette().color(QPalette::Text));
    return result;
}

// ---- context menu ----------------------------------------------------------------------

void Workspace::onContextMenu(const QPoint& pos)
{
    // The menu lives only for this call. It does not own the actions added to it, so they survive
    // its destruction.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("workspaceContextMenu"));
    menu.addAction(expandAllAction);
    menu.addSeparator();
    if (ui != nullptr && ui->actionSelectionIsolate != nullptr)
        menu.addAction(ui->actionSelectionIsolate);
    menu.addSeparator();
    if (ui != nullptr && ui->actionClearSelection != nullptr)
        menu.addAction(ui->actionClearSelection);
    // The tree reports the position relative to its viewport, so the viewport must do the mapping;
    // the tree's own origin could differ by its frame.
    menu.exec(tree->viewport()->mapToGlobal(pos));
}

void Workspace::expandAll() { tree->expandAll(); }

// Setting an entry's text, icon or colour from code raises this too, so code placed here would
// also run for entries that rebuildTree is still filling.
void Workspace::onItemChanged(QTreeWidgetItem*, int) {}
void Workspace::onItemPressed(QTreeWidgetItem*, int) {}
void Workspace::onItemClicked(QTreeWidgetItem*, int) {}
