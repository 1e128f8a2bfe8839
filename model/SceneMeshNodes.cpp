// The mesh node kinds: MeshNode (a whole mesh), MeshGroupNode (a group of
// face-set nodes under a mesh node, sharing its mesh) and MeshFaceSetNode
// (one face set). Each holds its own share of its mesh and material.
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneBounds.h"
#include "model/SceneNode.h"

namespace {

// The mesh keeps its spheres in the same seven-float layout.
NodeBounds toNodeBounds(const BoundingSphere& sphere)
{
    return NodeBounds{{sphere.centre[0], sphere.centre[1], sphere.centre[2]},
                      sphere.radius,
                      {sphere.halfExtents[0], sphere.halfExtents[1], sphere.halfExtents[2]}};
}

void bindMesh(MeshBinding& binding, MeshBase* mesh)
{
    binding.mesh = mesh;
    if (mesh != nullptr)
        mesh->acquire();
}

void releaseBinding(MeshBinding& binding)
{
    NodePayload::releaseAndClear(binding.mesh);
    NodePayload::releaseAndClear(binding.material);
}

}  // namespace

// ---------------------------------------------------------------------------
// MeshNode

MeshNode::MeshNode(MeshBase* mesh) : GroupNode(node_tags::Mesh)
{
    bindMesh(binding, mesh);
    markHasContent();
}

MeshNode::~MeshNode() { releaseBinding(binding); }

void MeshNode::updateBounds()
{
    MeshBase* mesh = binding.mesh;
    if (mesh != nullptr) {
        // Face-set spheres are computed over contiguous runs of faces.
        if (!mesh->faceSetsSorted())
            mesh->sortFacesByFaceSet();
        if (mesh->sphere.radius == 0.0f)
            mesh->computeBoundingSphere();
        transformBounds(this, toNodeBounds(mesh->sphere));
    } else {
        bounds.invalidate();
    }
    // The node's own bounds are its mesh's; the children (face sets) get
    // theirs from the same mesh.
    updateChildBounds();
}

SceneNode* MeshNode::clone()
{
    MeshNode* copy = new MeshNode(binding.mesh);
    if (copy == nullptr)
        return nullptr;
    shareIdentityWith(copy);
    copy->binding.setMaterial(binding.material);
    return copy;
}

// ---------------------------------------------------------------------------
// MeshGroupNode

MeshGroupNode::MeshGroupNode(MeshNode* meshNode) : GroupNode(node_tags::MeshGroup)
{
    mesh = meshNode->binding.mesh;
    if (mesh != nullptr)
        mesh->acquire();
    addChild(meshNode, this);
    markHasContent();
}

MeshGroupNode::~MeshGroupNode() { NodePayload::releaseAndClear(mesh); }

// ---------------------------------------------------------------------------
// MeshFaceSetNode

MeshFaceSetNode::MeshFaceSetNode(MeshBase* mesh, std::int32_t faceSetIndex) : SceneNode(node_tags::MeshFaceSet, false)
{
    bindMesh(binding, mesh);
    binding.faceSetIndex = faceSetIndex;
}

MeshFaceSetNode::~MeshFaceSetNode() { releaseBinding(binding); }

void MeshFaceSetNode::updateBounds()
{
    const MeshBase* mesh = binding.mesh;
    const std::int32_t index = binding.faceSetIndex;
    // An index the mesh does not have (a reader's mistake or a mesh edited
    // since) gives no bounds rather than a read past the array.
    if (mesh == nullptr || index < 0 || std::uint32_t(index) >= mesh->faceSetSpheres.count) {
        bounds.invalidate();
        return;
    }
    transformBounds(this, toNodeBounds(mesh->faceSetSpheres.items[index]));
}
