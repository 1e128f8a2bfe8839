// Scene nodes: the tree that holds everything loaded (see model/Scene.h).
//
// Kinds (type name, tag, group?):
//   GroupNode        "group"        0        yes  plain grouping
//   LinkNode         "link"         'Link'   no   stands for another node
//   MeshNode         "mesh"         'Mesh'   yes  one mesh, whole
//   MeshGroupNode    "meshGroup"    'MshG'   yes  groups face sets of its mesh node
//   MeshFaceSetNode  "meshFaceSet"  'MshS'   no   one face set of a mesh
//   MaterialsNode    "materials"    'Mtls'   no   a model's materials
//   ImageNode        "image"        'Imge'   no   one texture image
//
// Child lists are circular through the parent's `children` head: the last
// child's next (and the first child's prev) is the head itself, and an empty
// list is a head pointing at itself. firstChild(), nextSibling() and friends
// hide the head and answer null at the ends.
//
// Ownership: a group owns its children; deleting a node deletes its subtree,
// unlinks it from its parent, frees its id and nulls every LinkNode that
// points at it. Payloads (meshes, materials, images, transforms) are counted
// (model/NodePayload.h): node constructors and setters take their own share,
// destructors release it, so the creator of a payload releases its creation
// share once a node holds the payload.
//
// Every node kind comes from a fixed-block pool of its own: `new GroupNode()`
// yields null when memory is exhausted.
//
// Recursion: deletion, registration, selection and the transform and bounds
// updates recurse once per tree level; readers limit the nesting depth of
// the files they accept.
#pragma once

#include "model/NodeBounds.h"
#include "model/NodePayload.h"
#include "model/Tags.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class GroupNode;
class ImageData;
class Material;
class MeshBase;
class Scene;
class SceneNode;
class Transform;
struct WorldMatrix;

// Type tags of the node kinds (plain groups have tag 0).
namespace node_tags {
inline constexpr std::uint32_t Group = 0;
inline constexpr std::uint32_t Link = makeTag("Link");
inline constexpr std::uint32_t Mesh = tags::Mesh;
inline constexpr std::uint32_t MeshGroup = makeTag("MshG");
inline constexpr std::uint32_t MeshFaceSet = makeTag("MshS");
inline constexpr std::uint32_t Materials = makeTag("Mtls");
inline constexpr std::uint32_t Image = makeTag("Imge");
}  // namespace node_tags

// The two links of a circular child list; a node's are its first fields, a
// group's `children` is the list head.
struct SiblingLinks {
    SiblingLinks* next = nullptr;
    SiblingLinks* prev = nullptr;
};

// One registration of a LinkNode with its target: when the target dies it
// nulls *targetField. Registrations come from a pool of their own.
struct BackLink {
    BackLink* next;
    SceneNode** targetField;
};

// Shared counter of the nodes cloned from one node (sharers beyond the
// first; 0 = one). From a pool of its own.
struct CloneToken {
    std::int32_t extraSharers;
};

// What a mesh or face-set node shows: the mesh, its material, which face set
// (-1: the whole mesh) and the display colour. The binding owns one share of
// its mesh and of its material.
struct MeshBinding {
    MeshBase* mesh = nullptr;
    Material* material = nullptr;
    std::int32_t faceSetIndex = -1;
    // Display colour R, G, B; 0, 0, 0 until colours are assigned.
    std::uint8_t color[3] = {0, 0, 0};

    // Binds another material (one more owner; null for none) and releases
    // the previous one.
    void setMaterial(Material* newMaterial);
};

class SceneNode : public SiblingLinks {
public:
    enum Flag : std::uint32_t {
        HasContent = 1,  // the subtree holds drawable content
        Hidden = 2,
        Selected = 4,
        Highlighted = 8,
    };

    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // Deletes the subtree (group kinds), releases the kind's payloads, the
    // transform, world matrix, clone token and owned object, frees the id,
    // nulls the links that point here and unlinks the node from its parent.
    virtual ~SceneNode();

    virtual const char* typeName() const = 0;
    // Group kinds: the child list is not empty. Leaf kinds: false.
    virtual bool hasChildren() const { return false; }
    // The node as a group for group kinds, else null.
    virtual GroupNode* asGroup() { return nullptr; }
    virtual const GroupNode* asGroup() const { return nullptr; }
    // The binding of MeshNode and MeshFaceSetNode, else null.
    virtual MeshBinding* meshRef() { return nullptr; }
    virtual const MeshBinding* meshRef() const { return nullptr; }
    // Recomputes worldMatrix and worldScale from the parent's and the
    // node's own Transform; group kinds then update their children.
    virtual void updateTransform();
    // Recomputes `bounds` in world space (see model/SceneBounds.h).
    virtual void updateBounds() {}
    // A new node standing for the same content (no parent, unregistered),
    // or null when the kind cannot be cloned or memory is exhausted.
    virtual SceneNode* clone() { return nullptr; }
    // Sets or clears Selected (Highlighted); group kinds on the whole subtree.
    virtual void setSelected(bool on);
    virtual void setHighlighted(bool on);
    // Highlighted := "selected, or inside a selected group", on the subtree.
    virtual void syncHighlight();
    // Takes the parent's scene and an id there; group kinds then register
    // their children, so a subtree is numbered in pre-order. Does nothing for
    // a node that is already registered or has no parent in a scene.
    virtual void registerInScene();

    // Appends (prepends) child to parent's child list and sets its parent.
    // A child with HasContent marks the parent's ancestry; a child added to a
    // registered parent is registered with its subtree. The child must be in
    // no list.
    static void addChild(GroupNode* parent, SceneNode* child);
    static void prependChild(GroupNode* parent, SceneNode* child);

    // Sets HasContent here and on each ancestor, stopping at the first
    // ancestor that already has it.
    void markHasContent();
    // Returns the id to the scene's free chain (nothing when unregistered).
    void releaseId();

    // Siblings in the parent's list; null at either end or out of any list.
    SceneNode* nextSibling() const;
    SceneNode* previousSibling() const;

    bool hasFlag(std::uint32_t flag) const { return (flags & flag) != 0; }
    void setFlag(std::uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

    // Gives the node a transform (one more owner; null removes it) and
    // releases the previous one. Takes effect at the next updateTransform().
    void setTransform(Transform* newTransform);

    // Fields.
    BackLink* backLinks = nullptr;  // links that point at this node
    std::uint32_t tag;              // node_tags
    std::uint8_t isGroup;           // 1 for the group kinds
    std::uint32_t flags = 0;        // Flag bits
    std::int32_t id = -1;           // index in the scene's node table, -1 unregistered
    GroupNode* parent = nullptr;
    Scene* scene = nullptr;          // null until registered
    Transform* transform = nullptr;  // counted, or null
    RefString name;
    WorldMatrix* worldMatrix = nullptr;                                  // shared block; null = identity
    NodeBounds bounds = {{0.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f}};  // world space; radius 0 = not valid
    float worldScale = 1.0f;  // how much the world matrix can stretch a length
    CloneToken* cloneToken = nullptr;
    OwnedObject* ownedObject = nullptr;

protected:
    SceneNode(std::uint32_t kindTag, bool groupKind);

    // Shares this node's clone token (made on first use), name and
    // transform with a clone of it.
    void shareIdentityWith(SceneNode* copy);
    // Gives this node an id in scene (which it must already have set).
    void takeId();
};

class GroupNode : public SceneNode {
    QV_POOLED_OBJECT(GroupNode)
public:
    GroupNode();
    ~GroupNode() override;

    const char* typeName() const override { return "group"; }
    bool hasChildren() const override { return children.next != &children; }
    GroupNode* asGroup() override { return this; }
    const GroupNode* asGroup() const override { return this; }
    void updateTransform() override;
    void updateBounds() override;
    SceneNode* clone() override;
    void setSelected(bool on) override;
    void setHighlighted(bool on) override;
    void syncHighlight() override;
    void registerInScene() override;

    SceneNode* firstChild() const;
    SceneNode* lastChild() const;
    // Marks the bounds invalid and deletes every child, first to last.
    void deleteChildren();

    // Head of the circular child list.
    SiblingLinks children;

protected:
    GroupNode(std::uint32_t kindTag);
    // The group part of updateTransform / updateBounds for derived kinds.
    void updateChildTransforms();
    void updateChildBounds();
};

class LinkNode : public SceneNode {
    QV_POOLED_OBJECT(LinkNode)
public:
    // Registers with target (which may be null) and copies its bounds. When
    // the registration cannot be allocated the link starts without a target.
    explicit LinkNode(SceneNode* target);
    ~LinkNode() override;

    const char* typeName() const override { return "link"; }
    SceneNode* clone() override;

    // Null once the target has been deleted.
    SceneNode* target = nullptr;
};

class MeshNode : public GroupNode {
    QV_POOLED_OBJECT(MeshNode)
public:
    // Binds mesh (one more owner), no material, face set -1, colour 0, and
    // marks HasContent.
    explicit MeshNode(MeshBase* mesh);
    ~MeshNode() override;

    const char* typeName() const override { return "mesh"; }
    MeshBinding* meshRef() override { return &binding; }
    const MeshBinding* meshRef() const override { return &binding; }
    void updateBounds() override;
    SceneNode* clone() override;

    MeshBinding binding;
};

class MeshGroupNode : public GroupNode {
    QV_POOLED_OBJECT(MeshGroupNode)
public:
    // Shares meshNode's mesh (one more owner), is appended under meshNode
    // and marks HasContent.
    explicit MeshGroupNode(MeshNode* meshNode);
    ~MeshGroupNode() override;

    const char* typeName() const override { return "meshGroup"; }

    MeshBase* mesh = nullptr;
};

class MeshFaceSetNode : public SceneNode {
    QV_POOLED_OBJECT(MeshFaceSetNode)
public:
    // Binds face set faceSetIndex of mesh (one more owner), no material.
    // The builder marks HasContent once the node is in place.
    MeshFaceSetNode(MeshBase* mesh, std::int32_t faceSetIndex);
    ~MeshFaceSetNode() override;

    const char* typeName() const override { return "meshFaceSet"; }
    MeshBinding* meshRef() override { return &binding; }
    const MeshBinding* meshRef() const override { return &binding; }
    void updateBounds() override;

    MeshBinding binding;
};

class MaterialsNode : public SceneNode {
    QV_POOLED_OBJECT(MaterialsNode)
public:
    MaterialsNode();
    // Releases every material, then frees the array.
    ~MaterialsNode() override;

    const char* typeName() const override { return "materials"; }

    // Appends material (one more owner). False when the array cannot grow.
    bool addMaterial(Material* material);

    // Counted references, in insertion order.
    PooledArray<Material*> materials;
    // Set by the viewer once it has loaded the textures of these materials.
    std::uint8_t texturesLoaded = 0;
    // Holds the OBJ reader's placeholders for material names no library
    // defines; never written out.
    std::uint8_t notFound = 0;
};

class ImageNode : public SceneNode {
    QV_POOLED_OBJECT(ImageNode)
public:
    // Holds image (one more owner; may be null).
    explicit ImageNode(ImageData* image);
    ~ImageNode() override;

    const char* typeName() const override { return "image"; }

    ImageData* image = nullptr;
};

inline SceneNode* SceneNode::nextSibling() const
{
    if (next == nullptr || next == &parent->children)
        return nullptr;
    return static_cast<SceneNode*>(next);
}

inline SceneNode* SceneNode::previousSibling() const
{
    if (prev == nullptr || prev == &parent->children)
        return nullptr;
    return static_cast<SceneNode*>(prev);
}

inline SceneNode* GroupNode::firstChild() const
{
    return children.next == &children ? nullptr : static_cast<SceneNode*>(children.next);
}

inline SceneNode* GroupNode::lastChild() const
{
    return children.prev == &children ? nullptr : static_cast<SceneNode*>(children.prev);
}
