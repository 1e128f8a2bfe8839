#include "formats/ExportSelection.h"

#include <cstdint>

#include "model/FaceSet.h"
#include "runtime/KeyTable.h"

ExportSelection& exportSelection()
{
    static ExportSelection selection;
    return selection;
}

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > ~std::uint64_t(0) - b ? ~std::uint64_t(0) : a + b;
}

// The faces a taken mesh node contributes.
std::uint64_t meshNodeFaces(const ExportSelection& selection, MeshNode& node)
{
    const MeshBase* mesh = node.binding.mesh;
    if (mesh == nullptr)
        return 0;
    if (!mesh->hasFaceSets())
        return selectionKeeps(selection, node) ? mesh->faceCount() : 0;
    const FaceSetTable* table = mesh->topology().faceSets;
    std::uint64_t faces = 0;
    forEachSelectedFaceSet(selection, node, *mesh, [&](MeshFaceSetNode&, std::uint32_t set) {
        if (table != nullptr && set < table->count())
            faces += table->records.items[set].faceCount;
    });
    return faces;
}

}  // namespace

bool countExportedFaces(const ExportSelection& selection, SceneNode* root, std::uint64_t& count)
{
    count = 0;
    // Counts by node, filled when a node's subtree is done; kInProgress
    // while it is being counted (a link reaching it then counts nothing).
    constexpr std::uint64_t kInProgress = ~std::uint64_t(0) - 1;
    KeyTable slots;
    PooledArray<std::uint64_t> counts;
    struct Frame {
        SceneNode* node;   // the node counted (a link's target, not the link)
        SceneNode* child;  // the next child to count, null when done
        std::uint32_t slot;
        std::uint64_t sum;
    };
    PooledArray<Frame> stack;
    const auto keyOf = [](const SceneNode* n) { return std::uint64_t(reinterpret_cast<std::uintptr_t>(n)); };
    const auto resolve = [](SceneNode* n) {
        return n != nullptr && n->tag == node_tags::Link ? static_cast<LinkNode*>(n)->target : n;
    };
    // Opens node for counting, or gives its count at once: known, a leaf,
    // not taken, a mesh node or a link in a cycle. pushed tells which.
    const auto open = [&](SceneNode* node, std::uint64_t& value, bool& pushed) {
        pushed = false;
        value = 0;
        if (node == nullptr || !exportTakes(selection, *node))
            return true;
        if (node->tag == node_tags::Mesh) {
            value = meshNodeFaces(selection, *static_cast<MeshNode*>(node));
            return true;
        }
        if (!node->isGroup)
            return true;
        bool inserted = false;
        std::uint32_t* slot = slots.findOrInsert(keyOf(node), counts.count, inserted);
        if (slot == nullptr)
            return false;
        if (!inserted) {
            const std::uint64_t known = counts.items[*slot];
            value = known == kInProgress ? 0 : known;
            return true;
        }
        if (!counts.pushBack(kInProgress))
            return false;
        if (!stack.pushBack(Frame{node, static_cast<GroupNode*>(node)->firstChild(), *slot, 0}))
            return false;
        pushed = true;
        return true;
    };
    bool pushed = false;
    if (!open(resolve(root), count, pushed))
        return false;
    while (stack.count != 0) {
        Frame& top = stack.back();
        if (top.child == nullptr) {
            const Frame done = top;
            stack.popBack();
            counts.items[done.slot] = done.sum;
            if (stack.count == 0)
                count = done.sum;
            else
                stack.back().sum = saturatingAdd(stack.back().sum, done.sum);
            continue;
        }
        SceneNode* child = top.child;
        top.child = child->nextSibling();
        std::uint64_t value = 0;
        if (!open(resolve(child), value, pushed))
            return false;
        if (!pushed)
            stack.back().sum = saturatingAdd(stack.back().sum, value);
    }
    return true;
}
