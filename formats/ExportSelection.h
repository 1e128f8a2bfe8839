// Which objects an export writes: the process-wide choice the save dialog
// makes before each export ("Objects to save"), read by every writer (OBJ,
// PLY, STL, FBX and DAE) when an export starts.
//
//   const ExportSelection& selection = exportSelection();
//   if (selection.visibleOnly && node is hidden) skip the node and its subtree;
//   if (selection.selectedOnly && node is not highlighted after
//       SceneNode::syncHighlight on the export root) skip it;
//
// Both flags are false at start-up (export everything) and are never saved.
// Written only on the GUI thread while no export runs.
//
// Every writer walks the scene with the steps below: the mesh nodes an
// export takes, then per mesh node either the whole mesh (a mesh without
// face sets, when the selection keeps its node) or the face sets the
// selection keeps.
#pragma once

#include <cstdint>

#include "model/Mesh.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"

struct ExportSelection {
    bool visibleOnly = false;
    bool selectedOnly = false;
};

// The one record of the process.
ExportSelection& exportSelection();

// Whether an export takes the node with its subtree: the subtree holds
// content, and the node is not hidden while only visible objects are
// exported.
inline bool exportTakes(const ExportSelection& selection, const SceneNode& node)
{
    return node.hasFlag(SceneNode::HasContent) && !(selection.visibleOnly && node.hasFlag(SceneNode::Hidden));
}

// Whether the selection keeps a taken mesh node (of a mesh without face
// sets) or face-set node: it is highlighted, when only selected objects are
// exported.
inline bool selectionKeeps(const ExportSelection& selection, const SceneNode& node)
{
    return !selection.selectedOnly || node.hasFlag(SceneNode::Highlighted);
}

// Calls visit(meshNode) for every mesh node of root's subtree (root
// included) that the export takes, in walk order. The subtrees of nodes not
// taken are skipped, and so are those of mesh nodes (forEachSelectedFaceSet
// walks a mesh node's face sets). Stops at the first visit that returns
// false, and returns false then.
template <typename Visit>
bool forEachExportedMeshNode(const ExportSelection& selection, SceneNode* root, Visit&& visit)
{
    SceneIterator it(root);
    while (it.current != nullptr) {
        SceneNode* node = it.current;
        if (!exportTakes(selection, *node)) {
            it.skipSubtree();
            continue;
        }
        if (node->tag == node_tags::Mesh) {
            if (!visit(*static_cast<MeshNode*>(node)))
                return false;
            it.skipSubtree();
            continue;
        }
        it.next();
    }
    return true;
}

// Calls visit(faceSetNode, set) for every face-set node of meshNode's
// subtree that the export takes and, when only selected objects are
// exported, that is highlighted; in walk order. set is the node's face set,
// always an index below mesh.faceSetCount().
template <typename Visit>
void forEachSelectedFaceSet(const ExportSelection& selection, MeshNode& meshNode, const MeshBase& mesh, Visit&& visit)
{
    SceneIterator it(&meshNode);
    while (it.current != nullptr) {
        SceneNode* node = it.current;
        if (!exportTakes(selection, *node)) {
            it.skipSubtree();
            continue;
        }
        if (node->tag == node_tags::MeshFaceSet && selectionKeeps(selection, *node)) {
            const std::int32_t set = node->meshRef()->faceSetIndex;
            if (set >= 0 && std::uint32_t(set) < mesh.faceSetCount())
                visit(*static_cast<MeshFaceSetNode*>(node), std::uint32_t(set));
        }
        it.next();
    }
}

// The faces an export of root's subtree writes, counted the way the writers
// walk: a subtree that links reach n times counts n times (min(sum, 2^64 -
// 1)). A mesh with face sets counts the faces of the sets the selection
// keeps. Each node is counted once and its count reused wherever a link
// reaches it again, so links that double a subtree k levels deep cost k
// steps, not 2^k; a link back into its own ancestry counts nothing. False
// when memory runs out (count undefined).
bool countExportedFaces(const ExportSelection& selection, SceneNode* root, std::uint64_t& count);
