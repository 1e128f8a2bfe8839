// Node construction and destruction, child lists, registration, selection
// and cloning. The transform and bounds updates live in SceneTransform.cpp
// and SceneBounds.cpp, the mesh kinds in SceneMeshNodes.cpp.
#include "model/SceneNode.h"

#include "model/ImageData.h"
#include "model/Material.h"
#include "model/Scene.h"
#include "model/Transform.h"

#include <cassert>

// ---------------------------------------------------------------------------
// Bindings

void MeshBinding::setMaterial(Material* newMaterial)
{
    // Take the new share first: it may be the material already bound.
    if (newMaterial != nullptr)
        newMaterial->acquire();
    // Releasing first would drop the count to zero if this binding held the last share of the same
    // material, and the pointer stored next would dangle.
    NodePayload::release(material);
    material = newMaterial;
}

// ---------------------------------------------------------------------------
// Base

SceneNode::SceneNode(std::uint32_t kindTag, bool groupKind) : tag(kindTag), isGroup(groupKind ? 1 : 0) {}

// Derived destructors have finished by now: a group's children are deleted and a link has
// withdrawn from its target, so only the fields common to all kinds remain.
SceneNode::~SceneNode()
{
    NodePayload::releaseAndClear(transform);
    if (cloneToken != nullptr) {
        // The counter leaves out the last holder. After one clone it is 1: the first of the two
        // nodes to die lowers it to 0, the second finds 0 and frees the token.
        if (cloneToken->extraSharers > 0)
            --cloneToken->extraSharers;
        else
            poolDelete(cloneToken);
        cloneToken = nullptr;
    }
    // This calls into the scene while the id is valid, so a scene must outlive the nodes
    // registered in it.
    releaseId();
    delete ownedObject;
    ownedObject = nullptr;
    releaseWorldMatrix(worldMatrix);
    // Links that stand for this node now stand for nothing.
    for (BackLink* link = backLinks; link != nullptr;) {
        // Read before the registration is freed, since its next field goes with it.
        BackLink* following = link->next;
        *link->targetField = nullptr;
        poolDelete(link);
        link = following;
    }
    backLinks = nullptr;
    // Both links are set together when a node joins a list, so testing one is enough; a root or a
    // node never added has null here.
    if (next != nullptr) {
        next->prev = prev;
        prev->next = next;
        next = prev = nullptr;
    }
    // name releases its share as the member is destroyed.
}

void SceneNode::addChild(GroupNode* parent, SceneNode* child)
{
    // A null next is what marks a node as being in no list, which is why unlinking resets both
    // links.
    assert(parent != nullptr && child != nullptr && child->next == nullptr && child != parent);
    SiblingLinks* head = &parent->children;
    child->next = head;
    child->prev = head->prev;
    // The old last child is reached through head->prev, so it must be patched before that field is
    // overwritten. In an empty list head->prev is the head itself, and both head links end up at
    // the child.
    head->prev->next = child;
    head->prev = child;
    child->parent = parent;
    if (child->hasFlag(HasContent))
        parent->markHasContent();
    // The parent must be set by now, because registration reads the scene through it.
    if (parent->scene != nullptr && child->scene == nullptr)
        child->registerInScene();
}

void SceneNode::prependChild(GroupNode* parent, SceneNode* child)
{
    assert(parent != nullptr && child != nullptr && child->next == nullptr && child != parent);
    SiblingLinks* head = &parent->children;
    child->prev = head;
    child->next = head->next;
    // Mirrors addChild: the old first child is patched while head->next still leads to it.
    head->next->prev = child;
    head->next = child;
    child->parent = parent;
    if (child->hasFlag(HasContent))
        parent->markHasContent();
    if (parent->scene != nullptr && child->scene == nullptr)
        child->registerInScene();
}

void SceneNode::markHasContent()
{
    flags |= HasContent;
    // The early stop relies on a flagged ancestor having its own ancestors flagged already;
    // addChild and prependChild keep that true by marking upwards when a flagged subtree is
    // attached.
    for (GroupNode* up = parent; up != nullptr && !up->hasFlag(HasContent); up = up->parent)
        up->flags |= HasContent;
}

void SceneNode::releaseId()
{
    if (scene != nullptr && id >= 0)
        scene->freeId(id);
    // With the id at -1, a second call frees nothing.
    id = -1;
}

void SceneNode::takeId()
{
    id = scene->allocateId(this);
    // A table that cannot grow leaves the node outside the scene, so that
    // "scene set" keeps meaning "owns a valid id".
    if (id < 0)
        scene = nullptr;
}

void SceneNode::registerInScene()
{
    if (scene != nullptr || parent == nullptr || parent->scene == nullptr)
        return;
    // takeId dereferences scene, so it is set first; on failure takeId clears it again.
    scene = parent->scene;
    takeId();
}

void SceneNode::setTransform(Transform* newTransform)
{
    if (newTransform != nullptr)
        newTransform->acquire();
    NodePayload::release(transform);
    transform = newTransform;
}

void SceneNode::setSelected(bool on) { setFlag(Selected, on); }

void SceneNode::setHighlighted(bool on) { setFlag(Highlighted, on); }

// A leaf need only look at its own flag: a selected group above it highlights the subtree through
// setHighlighted and never gets here.
void SceneNode::syncHighlight() { setFlag(Highlighted, hasFlag(Selected)); }

void SceneNode::shareIdentityWith(SceneNode* copy)
{
    // Cloning a clone reuses the same token: an original and two copies share one with
    // extraSharers at 2. If no token can be allocated, the copy still gets the name and transform.
    if (cloneToken == nullptr) {
        cloneToken = poolNew<CloneToken>();
        if (cloneToken != nullptr)
            cloneToken->extraSharers = 0;
    }
    if (cloneToken != nullptr) {
        ++cloneToken->extraSharers;
        copy->cloneToken = cloneToken;
    }
    copy->name = name;
    // The Transform object itself is shared, so a change made to it affects both nodes.
    copy->setTransform(transform);
}

// ---------------------------------------------------------------------------
// Groups

GroupNode::GroupNode() : GroupNode(node_tags::Group) {}

GroupNode::GroupNode(std::uint32_t kindTag) : SceneNode(kindTag, true)
{
    // The list code needs these self-links: with null links addChild would dereference null and
    // deleteChildren would never see an empty list.
    children.next = &children;
    children.prev = &children;
}

// Children go here, while the list head still exists, because each child's destructor writes to
// its neighbours' links and the head is one of them.
GroupNode::~GroupNode() { deleteChildren(); }

void GroupNode::deleteChildren()
{
    bounds.invalidate();
    // Each child's destructor unlinks it, so the front moves on.
    while (children.next != &children)
        delete static_cast<SceneNode*>(children.next);
}

void GroupNode::registerInScene()
{
    if (scene != nullptr || parent == nullptr || parent->scene == nullptr)
        return;
    scene = parent->scene;
    takeId();
    if (scene == nullptr)
        return;
    // The group registers before this loop because each child looks for its scene in
    // parent->scene.
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->registerInScene();
}

void GroupNode::setSelected(bool on)
{
    setFlag(Selected, on);
    // Deselecting a group therefore also clears children that were selected individually.
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->setSelected(on);
}

void GroupNode::setHighlighted(bool on)
{
    setFlag(Highlighted, on);
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->setHighlighted(on);
}

void GroupNode::syncHighlight()
{
    // A selected group lights everything below it, whatever the descendants' own Selected bits
    // say. Otherwise each child decides for itself: with one selected child, that child is lit and
    // the group is not.
    if (hasFlag(Selected)) {
        setHighlighted(true);
        return;
    }
    setFlag(Highlighted, false);
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->syncHighlight();
}

SceneNode* GroupNode::clone()
{
    // Mesh-group nodes clone as plain groups too: the copy regroups clones
    // of the children, it does not need a mesh of its own.
    GroupNode* copy = new GroupNode();
    if (copy == nullptr)
        return nullptr;
    shareIdentityWith(copy);
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        SceneNode* childCopy = child->clone();
        // Kinds that cannot be cloned are left out, so the copy can have fewer children. It has no
        // scene yet, so addChild registers nothing.
        if (childCopy != nullptr)
            addChild(copy, childCopy);
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Links

LinkNode::LinkNode(SceneNode* linkTarget) : SceneNode(node_tags::Link, false)
{
    if (linkTarget == nullptr)
        return;
    BackLink* registration = poolNew<BackLink>();
    // An unregistered link could outlive its target and dangle: without a
    // registration it starts empty instead.
    if (registration == nullptr)
        return;
    target = linkTarget;
    // The registration keeps the address of this member, which is how the target's destructor can
    // null it.
    registration->targetField = &target;
    registration->next = target->backLinks;
    target->backLinks = registration;
    bounds = target->bounds;
}

LinkNode::~LinkNode()
{
    // Either the link began empty or its target has died and already freed the registration.
    if (target == nullptr)
        return;
    // Walking the address of each pointer lets the first entry be removed like any other. Entries
    // are matched by field address, as several links may share a target.
    for (BackLink** at = &target->backLinks; *at != nullptr; at = &(*at)->next) {
        if ((*at)->targetField == &target) {
            BackLink* mine = *at;
            *at = mine->next;
            poolDelete(mine);
            break;
        }
    }
    target = nullptr;
}

// The copy registers separately with the same target, so a link inside a cloned subtree still
// points at the original node.
SceneNode* LinkNode::clone() { return new LinkNode(target); }

// ---------------------------------------------------------------------------
// Materials and images

MaterialsNode::MaterialsNode() : SceneNode(node_tags::Materials, false) {}

MaterialsNode::~MaterialsNode()
{
    for (Material* material : materials)
        NodePayload::release(material);
    materials.clear();
}

bool MaterialsNode::addMaterial(Material* material)
{
    assert(material != nullptr);
    // The share is taken only after the append succeeds, so a failure leaves the count untouched.
    // Duplicates are not filtered: a material added twice has two entries and two shares, and the
    // destructor releases both.
    if (!materials.pushBack(material))
        return false;
    material->acquire();
    return true;
}

ImageNode::ImageNode(ImageData* imageData) : SceneNode(node_tags::Image, false), image(imageData)
{
    if (image != nullptr)
        image->acquire();
}

// Balances the constructor's acquire; code that assigns image directly has to carry the share over
// itself.
ImageNode::~ImageNode() { NodePayload::releaseAndClear(image); }
