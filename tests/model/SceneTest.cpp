// Scene tree: fixed groups, ids, registration, links, clear, selection,
// cloning and the reference counts of the payloads the nodes hold.
#include "model/ImageData.h"
#include "model/Material.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "model/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The group starts without parent or scene. The caller owns it until addChild() or addModel() puts
// it into a tree, which then deletes it with the parent.
GroupNode* namedGroup(const char* text)
{
    GroupNode* group = new GroupNode();
    group->name = RefString(text);
    return group;
}

// Counts the links that currently point at the node by following the list that starts in the node
// itself.
int countBackLinks(const SceneNode* node)
{
    int n = 0;
    for (const BackLink* link = node->backLinks; link != nullptr; link = link->next)
        ++n;
    return n;
}

// Lists direct children in order and does not descend. A link shows up under its own name, because
// this loop does not look through links as SceneIterator does.
std::vector<std::string> childNames(const GroupNode* group)
{
    std::vector<std::string> names;
    for (const SceneNode* child = group->firstChild(); child != nullptr; child = child->nextSibling())
        names.emplace_back(child->name.c_str());
    return names;
}

}  // namespace

TEST(Scene, NewSceneHasRootModelsAndIsolated)
{
    Scene scene;
    // An ASSERT, because the checks below dereference the three fixed groups.
    ASSERT_TRUE(scene.isComplete());
    EXPECT_EQ(scene.root->id, 0);
    EXPECT_EQ(scene.models->id, 1);
    EXPECT_EQ(scene.isolated->id, 2);
    EXPECT_TRUE(scene.root->name.empty());
    EXPECT_STREQ(scene.models->name.c_str(), "Models");
    EXPECT_STREQ(scene.isolated->name.c_str(), "Isolated");
    // -1 marks an empty free list. The next node to be registered then takes a new slot at the end
    // of the table, here id 3.
    EXPECT_EQ(scene.firstFreeId, -1);
    EXPECT_EQ(scene.nodeTable.count, 3u);
    EXPECT_EQ(scene.nodeById(0), scene.root);
    EXPECT_EQ(scene.nodeById(1), scene.models);
    EXPECT_EQ(scene.nodeById(2), scene.isolated);
    // Lookups outside the table give null. This covers the first id past the end and -1, the id of
    // a node that is in no scene.
    EXPECT_EQ(scene.nodeById(3), nullptr);
    EXPECT_EQ(scene.nodeById(-1), nullptr);
    // Isolated carries the flag from the start although it is empty, while Models gets it when
    // marked content is added below it.
    EXPECT_TRUE(scene.isolated->hasFlag(SceneNode::HasContent));
    EXPECT_FALSE(scene.models->hasFlag(SceneNode::HasContent));
    EXPECT_EQ(scene.models->parent, scene.root);
    EXPECT_EQ(scene.isolated->parent, scene.root);
    EXPECT_EQ(childNames(scene.root), (std::vector<std::string>{"Models", "Isolated"}));
    EXPECT_EQ(scene.workingUnits, 2);
}

TEST(Scene, DefaultMaterialValues)
{
    Scene scene;
    const Material* m = scene.defaultMaterial;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->tag, payload_tags::Material);
    EXPECT_TRUE(m->name.empty());
    // The count leaves out the first owner, so 0 means that exactly one share exists.
    EXPECT_EQ(m->extraOwners, 0);
    // Colours are optional records behind pointers, so they are checked for null before they are
    // indexed.
    ASSERT_NE(m->ambient, nullptr);
    ASSERT_NE(m->diffuse, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(m->ambient[i], 0.2f);
        EXPECT_FLOAT_EQ(m->diffuse[i], 0.65f);
    }
    EXPECT_FLOAT_EQ(m->ambient[3], 1.0f);
    EXPECT_FLOAT_EQ(m->diffuse[3], 1.0f);
    // A null pointer means that the colour or map is absent, which is different from a colour that
    // is black.
    EXPECT_EQ(m->specular, nullptr);
    EXPECT_EQ(m->emissive, nullptr);
    EXPECT_EQ(m->extraColor, nullptr);
    EXPECT_EQ(m->transmission, nullptr);
    EXPECT_EQ(m->ambientMap, nullptr);
    EXPECT_EQ(m->diffuseMap, nullptr);
    EXPECT_EQ(m->specularMap, nullptr);
    EXPECT_FLOAT_EQ(m->dissolve, 1.0f);
    EXPECT_FLOAT_EQ(m->shininess, 0.0f);
    EXPECT_FLOAT_EQ(m->opticalDensity, 1.0f);
    EXPECT_EQ(m->illum, -1);
    EXPECT_EQ(m->sourceLink, nullptr);
    EXPECT_EQ(m->ownedObject, nullptr);
}

TEST(Scene, IdsOfDeletedNodesAreReusedLastFreedFirst)
{
    Scene scene;
    // The six models take ids 3 to 8, after the three fixed groups. The deleted entries are not
    // cleared and must not be used again.
    GroupNode* nodes[6];
    for (int i = 0; i < 6; ++i) {
        nodes[i] = new GroupNode();
        scene.addModel(nodes[i]);
        EXPECT_EQ(nodes[i]->id, 3 + i);
        EXPECT_EQ(nodes[i]->scene, &scene);
    }
    // One deletion: the next node takes that id.
    delete nodes[2];  // id 5
    // The freed id becomes the head of the free list, and its table slot reads as null until a new
    // node takes it.
    EXPECT_EQ(scene.firstFreeId, 5);
    EXPECT_EQ(scene.nodeById(5), nullptr);
    GroupNode* again = new GroupNode();
    scene.addModel(again);
    EXPECT_EQ(again->id, 5);
    EXPECT_EQ(scene.nodeById(5), again);
    // Taking the id has emptied the free list again.
    EXPECT_EQ(scene.firstFreeId, -1);

    // Two deletions, ids 5 then 7: reused 7 first, then 5, then new slots.
    delete again;
    delete nodes[4];  // id 7
    // Id 7 was freed last and so stands at the head, with id 5 behind it.
    EXPECT_EQ(scene.firstFreeId, 7);
    GroupNode* first = new GroupNode();
    GroupNode* second = new GroupNode();
    GroupNode* third = new GroupNode();
    scene.addModel(first);
    scene.addModel(second);
    scene.addModel(third);
    EXPECT_EQ(first->id, 7);
    EXPECT_EQ(second->id, 5);
    // Both freed ids are used up, so the third node takes a new slot. Ids 0 to 8 were in use
    // before, which makes it 9.
    EXPECT_EQ(third->id, 9);
    // Ten slots for eleven registrations after the fixed groups were made would not fit without
    // reuse: nine before the deletions, plus the single new slot 9.
    EXPECT_EQ(scene.nodeTable.count, 10u);
    EXPECT_EQ(scene.firstFreeId, -1);
}

TEST(Scene, SubtreeIsRegisteredInPreOrderWhenItJoinsTheScene)
{
    Scene scene;
    GroupNode* model = namedGroup("model");
    GroupNode* a = namedGroup("a");
    GroupNode* b = namedGroup("b");
    SceneNode::addChild(model, a);
    // The children of a are numbered before its sibling b, which gives model 3, a 4, a1 5, a2 6
    // and b 7.
    SceneNode::addChild(a, namedGroup("a1"));
    SceneNode::addChild(a, namedGroup("a2"));
    SceneNode::addChild(model, b);
    // Outside the scene nothing is numbered.
    EXPECT_EQ(model->id, -1);
    EXPECT_EQ(a->id, -1);
    EXPECT_EQ(a->scene, nullptr);
    EXPECT_EQ(scene.nodeTable.count, 3u);

    // Adding the top node registers the whole subtree below it, so callers can build a model
    // completely before it joins the scene.
    scene.addModel(model);
    EXPECT_EQ(model->id, 3);
    EXPECT_EQ(a->id, 4);
    EXPECT_EQ(a->firstChild()->id, 5);
    EXPECT_EQ(a->lastChild()->id, 6);
    EXPECT_EQ(b->id, 7);
    // The table and the nodes must agree: the node found in slot id carries that same id and
    // points to this scene.
    for (int id = 3; id <= 7; ++id) {
        ASSERT_NE(scene.nodeById(id), nullptr);
        EXPECT_EQ(scene.nodeById(id)->id, id);
        EXPECT_EQ(scene.nodeById(id)->scene, &scene);
    }

    // A node added to a registered group is registered at once.
    GroupNode* late = new GroupNode();
    // Here b already belongs to the scene, so addChild() alone is enough and addModel() is not
    // called.
    SceneNode::addChild(b, late);
    EXPECT_EQ(late->id, 8);
}

TEST(Scene, DeletingASubtreeFreesEveryIdAndUnlinksIt)
{
    Scene scene;
    GroupNode* model = namedGroup("model");
    SceneNode::addChild(model, namedGroup("x"));
    SceneNode::addChild(model, namedGroup("y"));
    GroupNode* after = namedGroup("after");
    scene.addModel(model);
    scene.addModel(after);
    // Three fixed groups, then model 3, x 4, y 5 and after 6.
    EXPECT_EQ(scene.nodeTable.count, 7u);
    // Deleting the node takes its children with it and removes it from the child list of Models.
    // The caller need not detach it first.
    delete model;
    EXPECT_EQ(childNames(scene.models), (std::vector<std::string>{"after"}));
    for (int id = 3; id <= 5; ++id)
        EXPECT_EQ(scene.nodeById(id), nullptr) << id;
    EXPECT_EQ(scene.nodeById(6), after);
    // All three freed ids come back before the table grows.
    int reused = 0;
    // The order in which the three ids come back is left open. The loop just counts how many of
    // the new nodes got an id from 3 to 5.
    for (int i = 0; i < 3; ++i) {
        GroupNode* g = new GroupNode();
        scene.addModel(g);
        if (g->id >= 3 && g->id <= 5)
            ++reused;
    }
    EXPECT_EQ(reused, 3);
    // With all three ids reused, the table keeps its seven slots.
    EXPECT_EQ(scene.nodeTable.count, 7u);
}

TEST(Scene, ChildListOrderWithAddAndPrepend)
{
    // Child lists work without a Scene, so the group can live on the stack here.
    GroupNode group;
    EXPECT_FALSE(group.hasChildren());
    EXPECT_EQ(group.firstChild(), nullptr);
    SceneNode::addChild(&group, namedGroup("b"));
    SceneNode::addChild(&group, namedGroup("c"));
    SceneNode::prependChild(&group, namedGroup("a"));
    EXPECT_TRUE(group.hasChildren());
    EXPECT_EQ(childNames(&group), (std::vector<std::string>{"a", "b", "c"}));
    // The list is not circular: there is nothing before the first child or after the last.
    EXPECT_EQ(group.firstChild()->previousSibling(), nullptr);
    EXPECT_EQ(group.lastChild()->nextSibling(), nullptr);
    EXPECT_STREQ(group.lastChild()->previousSibling()->name.c_str(), "b");
    // Deleting the middle child keeps the list closed.
    delete group.firstChild()->nextSibling();
    EXPECT_EQ(childNames(&group), (std::vector<std::string>{"a", "c"}));
}

TEST(Scene, HasContentClimbsToTheFirstMarkedAncestor)
{
    Scene scene;
    GroupNode* model = namedGroup("model");
    GroupNode* inner = namedGroup("inner");
    SceneNode::addChild(model, inner);
    scene.addModel(model);
    EXPECT_FALSE(model->hasFlag(SceneNode::HasContent));

    // A marked child marks the whole ancestry when it is added.
    GroupNode* content = new GroupNode();
    // The flag is set before the node is added, because it is addChild() that passes it on to the
    // ancestors.
    content->setFlag(SceneNode::HasContent, true);
    SceneNode::addChild(inner, content);
    EXPECT_TRUE(inner->hasFlag(SceneNode::HasContent));
    EXPECT_TRUE(model->hasFlag(SceneNode::HasContent));
    EXPECT_TRUE(scene.models->hasFlag(SceneNode::HasContent));
    EXPECT_TRUE(scene.root->hasFlag(SceneNode::HasContent));

    // The climb stops at the first ancestor that already has the flag.
    GroupNode* outer = new GroupNode();
    GroupNode* middle = new GroupNode();
    GroupNode* leaf = new GroupNode();
    SceneNode::addChild(outer, middle);
    SceneNode::addChild(middle, leaf);
    // setFlag() changes this one node and does not climb, so outer stays unmarked.
    middle->setFlag(SceneNode::HasContent, true);
    // The climb marks leaf, meets middle with the flag already set and stops, so outer is not
    // reached. Code that marks a node with setFlag() below an unmarked parent therefore leaves the
    // nodes above it unmarked for later climbs too.
    leaf->markHasContent();
    EXPECT_TRUE(leaf->hasFlag(SceneNode::HasContent));
    EXPECT_FALSE(outer->hasFlag(SceneNode::HasContent));
    delete outer;
}

TEST(Scene, DeletingATargetEmptiesItsLinksAndDeletingALinkUnregistersOnlyIt)
{
    Scene scene;
    GroupNode* target = namedGroup("target");
    scene.addModel(target);
    // Repeated calls for the same node are not merged. Each one adds another link under Isolated
    // and another entry to the target's list of back links.
    ASSERT_TRUE(scene.isolateNode(target));
    ASSERT_TRUE(scene.isolateNode(target));
    ASSERT_TRUE(scene.isolateNode(target));
    EXPECT_EQ(countBackLinks(target), 3);

    // The casts hold because isolateNode() has put nothing but links into this group. With three
    // children, first and last leave exactly one between them.
    LinkNode* first = static_cast<LinkNode*>(scene.isolated->firstChild());
    LinkNode* last = static_cast<LinkNode*>(scene.isolated->lastChild());
    EXPECT_EQ(first->tag, node_tags::Link);
    EXPECT_STREQ(first->typeName(), "link");
    EXPECT_EQ(first->target, target);

    // The middle link goes: the other two stay registered.
    delete first->nextSibling();
    // A dying link must take out its own entry and no other. Here it is the middle one, so the
    // list has to be closed around it.
    EXPECT_EQ(countBackLinks(target), 2);
    EXPECT_EQ(first->target, target);
    EXPECT_EQ(last->target, target);

    // The links outlive their target. They stay under Isolated with a null target, so code that
    // follows a link has to check for null.
    delete target;
    EXPECT_EQ(first->target, nullptr);
    EXPECT_EQ(last->target, nullptr);
    // Links without a target die cleanly.
    scene.clearIsolation();
    EXPECT_FALSE(scene.isolated->hasChildren());
}

TEST(Scene, LinkCopiesTheTargetBoundsWhenMade)
{
    // Declared before the link, so it is destroyed after it.
    GroupNode target;
    // The order is centre, radius, half extents. The radius stands in the middle, so the three
    // values checked below come from different members: 2 from the centre, 4 as the radius and 4
    // from the half extents.
    target.bounds = NodeBounds{{1, 2, 3}, 4, {2, 3, 4}};
    LinkNode link(&target);
    EXPECT_FLOAT_EQ(link.bounds.center[1], 2.0f);
    EXPECT_FLOAT_EQ(link.bounds.radius, 4.0f);
    EXPECT_FLOAT_EQ(link.bounds.halfExtents[2], 4.0f);
    // Updating keeps them.
    target.bounds.radius = 9;
    // A link does not recompute its bounds from the target. A later change to the target, here the
    // radius going from 4 to 9, does not reach a link that already exists.
    link.updateBounds();
    EXPECT_FLOAT_EQ(link.bounds.radius, 4.0f);
}

TEST(Scene, ClearKeepsTheFixedGroups)
{
    Scene scene;
    GroupNode* model = namedGroup("model");
    SceneNode::addChild(model, namedGroup("part"));
    scene.addModel(model);
    // This puts a link to the model under Isolated, so clear() has to remove both a target and a
    // link that points at it.
    ASSERT_TRUE(scene.isolateNode(model));
    // The flag and the bounds are changed by hand so that the checks below can tell a reset from
    // values that were never touched.
    scene.models->setFlag(SceneNode::Hidden, true);
    scene.models->bounds = NodeBounds{{0, 0, 0}, 1, {1, 1, 1}};
    scene.isolated->bounds = NodeBounds{{0, 0, 0}, 1, {1, 1, 1}};

    scene.clear();
    EXPECT_FALSE(scene.models->hasChildren());
    EXPECT_FALSE(scene.isolated->hasChildren());
    EXPECT_FALSE(scene.models->hasFlag(SceneNode::Hidden));
    EXPECT_EQ(scene.models->bounds.radius, 0.0f);
    EXPECT_EQ(scene.isolated->bounds.radius, 0.0f);
    // The fixed groups are emptied and reset but keep their ids and names, so lookups by 0, 1 and
    // 2 go on working after clear().
    EXPECT_EQ(scene.root->id, 0);
    EXPECT_EQ(scene.models->id, 1);
    EXPECT_EQ(scene.isolated->id, 2);
    EXPECT_STREQ(scene.models->name.c_str(), "Models");
    EXPECT_STREQ(scene.isolated->name.c_str(), "Isolated");
    EXPECT_EQ(scene.nodeById(1), scene.models);
    // The table may keep its slots after a clear, but none beyond the fixed ids may still lead to
    // a node. The cast avoids comparing a signed id with the unsigned count.
    for (int id = 3; id < int(scene.nodeTable.count); ++id)
        EXPECT_EQ(scene.nodeById(id), nullptr);
}

TEST(Scene, SelectionAndHighlightFollowTheSubtree)
{
    GroupNode root;
    GroupNode* group = namedGroup("group");
    GroupNode* inner = namedGroup("inner");
    MaterialsNode* leaf = new MaterialsNode();
    GroupNode* other = namedGroup("other");
    SceneNode::addChild(&root, group);
    SceneNode::addChild(group, inner);
    SceneNode::addChild(inner, leaf);
    SceneNode::addChild(&root, other);

    // Selecting a group sets the flag on everything below it, while its sibling other is left
    // alone.
    group->setSelected(true);
    EXPECT_TRUE(group->hasFlag(SceneNode::Selected));
    EXPECT_TRUE(inner->hasFlag(SceneNode::Selected));
    EXPECT_TRUE(leaf->hasFlag(SceneNode::Selected));
    EXPECT_FALSE(other->hasFlag(SceneNode::Selected));

    // syncHighlight: everything inside a selected group lights up, the rest
    // follows its own selection.
    inner->setSelected(false);
    // Highlighted without being selected, so the sync has to clear this stale flag and not just
    // add new ones.
    other->setHighlighted(true);
    root.syncHighlight();
    EXPECT_TRUE(group->hasFlag(SceneNode::Highlighted));
    // inner was deselected above and lights up only because group, its parent, is still selected.
    EXPECT_TRUE(inner->hasFlag(SceneNode::Highlighted));
    EXPECT_TRUE(leaf->hasFlag(SceneNode::Highlighted));
    EXPECT_FALSE(other->hasFlag(SceneNode::Highlighted));
    EXPECT_FALSE(root.hasFlag(SceneNode::Highlighted));

    // Deselecting the group clears the subtree as well, and then leaf alone is selected again. The
    // sync passes a highlight downwards, so group and inner stay dark above the lit leaf.
    group->setSelected(false);
    leaf->setSelected(true);
    root.syncHighlight();
    EXPECT_FALSE(group->hasFlag(SceneNode::Highlighted));
    EXPECT_FALSE(inner->hasFlag(SceneNode::Highlighted));
    EXPECT_TRUE(leaf->hasFlag(SceneNode::Highlighted));
}

TEST(Scene, CloneSharesNameTransformAndCloneToken)
{
    GroupNode* original = namedGroup("original");
    Transform* transform = new Transform();
    original->setTransform(transform);
    // setTransform() takes a share of its own, so the count was 1 before this call. The pointer
    // stays usable because the node keeps the transform alive.
    NodePayload::release(transform);  // the node holds the only share now
    EXPECT_EQ(transform->extraOwners, 0);
    SceneNode::addChild(original, namedGroup("child"));
    SceneNode::addChild(original, new MaterialsNode());  // not cloned
    // The link points inside the tree that is about to be cloned, which makes the check on the
    // copied target below meaningful.
    LinkNode* link = new LinkNode(original->firstChild());
    SceneNode::addChild(original, link);

    SceneNode* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tag, node_tags::Group);
    // A clone is a detached tree: it has no id and no parent, and the caller owns it until it is
    // added somewhere.
    EXPECT_EQ(copy->id, -1);
    EXPECT_EQ(copy->parent, nullptr);
    // The same block means that the name is shared and not duplicated. The transform is shared in
    // the same way, so its count rises from 0 to 1.
    EXPECT_EQ(copy->name.block(), original->name.block());
    EXPECT_EQ(copy->transform, transform);
    EXPECT_EQ(transform->extraOwners, 1);
    ASSERT_NE(original->cloneToken, nullptr);
    EXPECT_EQ(copy->cloneToken, original->cloneToken);
    // Like extraOwners, this count leaves out the first sharer: the original and one copy give 1.
    EXPECT_EQ(original->cloneToken->extraSharers, 1);

    // The children: the group and the link come along, the materials do not.
    GroupNode* copyGroup = copy->asGroup();
    ASSERT_NE(copyGroup, nullptr);
    std::vector<std::uint32_t> copiedTags;
    for (SceneNode* c = copyGroup->firstChild(); c != nullptr; c = c->nextSibling())
        copiedTags.push_back(c->tag);
    EXPECT_EQ(copiedTags, (std::vector<std::uint32_t>{node_tags::Group, node_tags::Link}));
    // Links are not redirected during cloning. The copied link still points to the child of the
    // original, not to the cloned child beside it.
    EXPECT_EQ(static_cast<LinkNode*>(copyGroup->lastChild())->target, original->firstChild());

    // A second clone joins the same token.
    SceneNode* copy2 = original->clone();
    EXPECT_EQ(original->cloneToken->extraSharers, 2);
    EXPECT_EQ(transform->extraOwners, 2);

    // Taken while the one transform is shared by three nodes. Deleting the copies must not change
    // the pool, and deleting the original, its last owner, lowers the number by one.
    const std::int32_t transformsBefore = staticPoolOf<Transform>().live();
    delete copy;
    delete copy2;
    EXPECT_EQ(original->cloneToken->extraSharers, 0);
    EXPECT_EQ(transform->extraOwners, 0);
    delete original;
    EXPECT_EQ(staticPoolOf<Transform>().live(), transformsBefore - 1);
}

TEST(Scene, LeafKindsThatCannotBeCloned)
{
    MaterialsNode materials;
    // An image node may be made without an image.
    ImageNode image(nullptr);
    // Null is the answer for a kind that cannot be cloned, so callers must check the result.
    // Cloning a group relies on this too and leaves such children out.
    EXPECT_EQ(materials.clone(), nullptr);
    EXPECT_EQ(image.clone(), nullptr);
    EXPECT_STREQ(materials.typeName(), "materials");
    EXPECT_STREQ(image.typeName(), "image");
    EXPECT_EQ(materials.asGroup(), nullptr);
    EXPECT_EQ(materials.meshRef(), nullptr);
    EXPECT_FALSE(materials.hasChildren());
    EXPECT_EQ(materials.tag, node_tags::Materials);
    EXPECT_EQ(image.tag, node_tags::Image);
}

// ---------------------------------------------------------------------------
// Reference counts

TEST(NodePayloadCounts, AcquireAndReleaseCountOwnersBeyondTheFirst)
{
    // The pool is static and shared by the whole test program, so the tests compare against a
    // starting value instead of expecting zero.
    const std::int32_t live = staticPoolOf<ImageData>().live();
    ImageData* image = new ImageData();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->extraOwners, 0);
    EXPECT_EQ(image->tag, payload_tags::Image);
    EXPECT_EQ(image->textureHandle, -1);
    EXPECT_FALSE(image->hasPixels());
    // A new payload already carries one share for its creator. Two more make three owners, shown
    // as extraOwners 2.
    image->acquire();
    image->acquire();
    EXPECT_EQ(image->extraOwners, 2);
    NodePayload::release(image);
    NodePayload::release(image);
    // Zero here still means one owner, so the object is alive and counted in the pool.
    EXPECT_EQ(image->extraOwners, 0);
    EXPECT_EQ(staticPoolOf<ImageData>().live(), live + 1);
    // Releasing at a count of 0 gives the object back to the pool. The pointer must not be used
    // after this line.
    NodePayload::release(image);  // the last owner
    EXPECT_EQ(staticPoolOf<ImageData>().live(), live);
    NodePayload::release(nullptr);  // ignored
}

TEST(NodePayloadCounts, MaterialSharedByAMaterialsNodeAndTwoBindings)
{
    const std::int32_t live = staticPoolOf<Material>().live();
    Material* material = new Material();
    ASSERT_NE(material, nullptr);
    MaterialsNode* materials = new MaterialsNode();
    ASSERT_TRUE(materials->addMaterial(material));
    // addMaterial() raised the count to 1 and this brings it back to 0. The two bindings below
    // then raise it to 2.
    NodePayload::release(material);  // the node holds the creation share now
    MeshBinding first;
    MeshBinding second;
    first.setMaterial(material);
    second.setMaterial(material);
    EXPECT_EQ(material->extraOwners, 2);

    // Binding null gives up the share that the binding held.
    first.setMaterial(nullptr);
    second.setMaterial(nullptr);
    EXPECT_EQ(material->extraOwners, 0);
    EXPECT_EQ(staticPoolOf<Material>().live(), live + 1);
    // By now the node holds the last share, so deleting it frees the material.
    delete materials;
    EXPECT_EQ(staticPoolOf<Material>().live(), live);
}

TEST(NodePayloadCounts, RebindingTheSameMaterialKeepsItAlive)
{
    Material* material = new Material();
    MeshBinding binding;
    binding.setMaterial(material);
    // The binding is now the sole owner. Setting the same material again would destroy it if the
    // old share were dropped before the new one was taken.
    NodePayload::release(material);
    EXPECT_EQ(material->extraOwners, 0);
    binding.setMaterial(material);  // same one again: must not die in between
    EXPECT_EQ(binding.material, material);
    EXPECT_EQ(material->extraOwners, 0);
    // Drops the last share, which ends the life of the material.
    binding.setMaterial(nullptr);
}

TEST(NodePayloadCounts, MaterialReleasesItsTexturesOnce)
{
    const std::int32_t images = staticPoolOf<ImageData>().live();
    ImageData* image = new ImageData();
    Material* material = new Material();
    // setMap() works on a slot passed by reference, and each filled slot holds its own share, even
    // when two slots name the same image.
    Material::setMap(material->diffuseMap, image);
    Material::setMap(material->ambientMap, image);
    ImageNode* node = new ImageNode(image);
    NodePayload::release(image);
    // Creator, two maps and the node made four owners. The creator has let go, which leaves three,
    // or a count of 2.
    EXPECT_EQ(image->extraOwners, 2);  // two maps and the node
    // The dying material gives back one share for each of its two slots. Giving back too few would
    // leak the image, too many would free it under the node.
    NodePayload::release(material);
    EXPECT_EQ(image->extraOwners, 0);
    EXPECT_EQ(staticPoolOf<ImageData>().live(), images + 1);
    delete node;
    EXPECT_EQ(staticPoolOf<ImageData>().live(), images);
}

TEST(NodePayloadCounts, MaterialColorsAreOptionalRecords)
{
    Material* material = new Material();
    // The slot is null at first, so this call has to allocate the record. It takes three
    // components, and the fourth is filled with 1.
    ASSERT_TRUE(Material::setColor(material->diffuse, 0.5f, 0.25f, 1.0f));
    EXPECT_FLOAT_EQ(material->diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(material->diffuse[1], 0.25f);
    EXPECT_EQ(material->ambient, nullptr);
    EXPECT_EQ(material->specular, nullptr);
    // Remembered to show that a second call reuses the allocated record, so pointers to the colour
    // stay valid when its values change.
    float* block = material->diffuse;
    ASSERT_TRUE(Material::setColor(material->diffuse, 0.1f, 0.2f, 0.3f));
    EXPECT_EQ(material->diffuse, block);  // replaced in place
    NodePayload::release(material);
}

TEST(NodePayloadCounts, ScenePayloadsAreAllReleasedWithTheScene)
{
    const std::int32_t materials = staticPoolOf<Material>().live();
    const std::int32_t transforms = staticPoolOf<Transform>().live();
    const std::int32_t images = staticPoolOf<ImageData>().live();
    {
        // The scene lives in an inner block so that its destructor has run before the pools are
        // compared with their starting values.
        Scene scene;
        GroupNode* model = namedGroup("model");
        Transform* transform = new Transform();
        ASSERT_TRUE(transform->setTranslation(1, 2, 3));
        model->setTransform(transform);
        // Each payload in this block is handed over in the same way: an owner takes its share
        // first, then the creation share is released. In the reverse order the release would
        // destroy the object.
        NodePayload::release(transform);
        MaterialsNode* library = new MaterialsNode();
        Material* material = new Material();
        ImageData* image = new ImageData();
        Material::setMap(material->diffuseMap, image);
        ASSERT_TRUE(library->addMaterial(material));
        NodePayload::release(material);
        SceneNode::addChild(model, library);
        SceneNode::addChild(model, new ImageNode(image));
        NodePayload::release(image);
        scene.addModel(model);
        model->updateTransform();
        // Adds a link to the model, so the scene is torn down with a target and a link to it both
        // present.
        ASSERT_TRUE(scene.isolateNode(model));
        // One material comes from the library node and one is the default material that the scene
        // makes for itself.
        EXPECT_EQ(staticPoolOf<Material>().live(), materials + 2);  // with the default
    }
    // The default material goes with the scene too, so the count falls by two, back to where it
    // started.
    EXPECT_EQ(staticPoolOf<Material>().live(), materials);
    EXPECT_EQ(staticPoolOf<Transform>().live(), transforms);
    EXPECT_EQ(staticPoolOf<ImageData>().live(), images);
}
