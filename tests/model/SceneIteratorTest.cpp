// SceneIterator: pre-order walks that look through links.
#include "model/Scene.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// With a parent given, the new group goes to the end of that parent's child list and is deleted
// along with it. With a null parent the caller owns the result.
GroupNode* group(const char* name, GroupNode* parent = nullptr)
{
    GroupNode* g = new GroupNode();
    g->name = RefString(name);
    if (parent != nullptr)
        SceneNode::addChild(parent, g);
    return g;
}

MaterialsNode* leaf(const char* name, GroupNode* parent)
{
    MaterialsNode* node = new MaterialsNode();
    node->name = RefString(name);
    SceneNode::addChild(parent, node);
    return node;
}

// The link node goes under parent, while target keeps its own place elsewhere in the tree. The
// target comes first in the argument list, so a swapped pair of groups would still compile.
LinkNode* link(SceneNode* target, GroupNode* parent, const char* name = "link")
{
    LinkNode* node = new LinkNode(target);
    node->name = RefString(name);
    SceneNode::addChild(parent, node);
    return node;
}

// The iterator stands on its first node as soon as it is constructed, so the name is read before
// next() is called. A null start gives an empty list.
std::vector<std::string> walk(SceneNode* start)
{
    std::vector<std::string> names;
    for (SceneIterator it(start); it.current != nullptr; it.next()) {
        names.emplace_back(it.current->name.c_str());
        // The test comes after the append, so an endless walk stops at 10001 names and then fails
        // the caller's comparison.
        if (names.size() > 10000)
            break;  // a broken walk must not hang the test
    }
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

// Models: A (a1, a2), L -> B (b1), C. The link is never visited itself.
TEST(SceneIterator, VisitsTheTargetOfALinkInPlaceOfTheLink)
{
    GroupNode root;
    GroupNode* models = group("Models", &root);
    GroupNode* a = group("A", models);
    leaf("a1", a);
    leaf("a2", a);
    // B lives outside Models, so B and b1 can enter the walk of Models through the link alone.
    GroupNode* elsewhere = group("elsewhere", &root);
    GroupNode* b = group("B", elsewhere);
    leaf("b1", b);
    link(b, models, "L");
    leaf("C", models);

    // After b1 the walk must return to the sibling of L, which is C, and not go on among the
    // siblings of B under "elsewhere".
    EXPECT_EQ(walk(models), (Names{"Models", "A", "a1", "a2", "B", "b1", "C"}));
    // The walk stays inside its start node.
    EXPECT_EQ(walk(a), (Names{"A", "a1", "a2"}));
}

TEST(SceneIterator, LinkPositionsAndTargetKinds)
{
    GroupNode root;
    GroupNode* pool = group("pool", &root);
    MaterialsNode* x = leaf("x", pool);
    GroupNode* emptyGroup = group("empty", pool);
    GroupNode* deep = group("deep", pool);
    GroupNode* deeper = group("deeper", deep);
    leaf("d", deeper);

    // The vector holds the targets. The link nodes themselves are made anew for each case in the
    // loop below.
    struct Case {
        const char* what;
        std::vector<SceneNode*> links;  // the children of the walked group, all links
        Names expected;
    };
    // The targets hang under pool and outlive each start group. In the fourth row the walk has to
    // climb out of "deeper" and "deep" after "d" before it reaches the last link to x.
    const std::vector<Case> cases = {
        {"a leaf target", {x}, {"start", "x"}},
        {"an empty group target", {emptyGroup}, {"start", "empty"}},
        {"a nested group target", {deep}, {"start", "deep", "deeper", "d"}},
        {"links one after another", {x, deep, x}, {"start", "x", "deep", "deeper", "d", "x"}},
        {"a link to a group that is empty, then a leaf", {emptyGroup, x}, {"start", "empty", "x"}},
    };
    for (const Case& c : cases) {
        GroupNode start;
        start.name = RefString("start");
        for (SceneNode* target : c.links)
            link(target, &start);
        EXPECT_EQ(walk(&start), c.expected) << c.what;
    }
}

// A link is followed for one step. The outer link leads to the inner one, which is reported under
// its own name, and x does not appear although the inner link points to it.
TEST(SceneIterator, ALinkToALinkIsVisitedAsThatLink)
{
    GroupNode root;
    MaterialsNode* x = leaf("x", &root);
    LinkNode* inner = link(x, &root, "inner link");
    GroupNode* start = group("start", &root);
    link(inner, start, "outer link");
    leaf("after", start);
    EXPECT_EQ(walk(start), (Names{"start", "inner link", "after"}));
}

// The walk keeps no record of visited nodes. Here shared and s come up once as children of start
// and once more through the link, so a caller that needs distinct nodes must filter them itself.
TEST(SceneIterator, ANodeReachableTwiceIsVisitedTwice)
{
    GroupNode root;
    GroupNode* start = group("start", &root);
    GroupNode* shared = group("shared", start);
    leaf("s", shared);
    link(shared, start);
    EXPECT_EQ(walk(start), (Names{"start", "shared", "s", "shared", "s"}));
}

// Deleting the target leaves the link in its parent's child list with nothing behind it. The walk
// must step from there to the next sibling instead of stopping.
TEST(SceneIterator, ALinkWhoseTargetWasDeletedIsPassedOver)
{
    GroupNode root;
    GroupNode* start = group("start", &root);
    GroupNode* doomed = group("doomed", &root);
    leaf("a", start);
    link(doomed, start);
    leaf("b", start);
    delete doomed;
    EXPECT_EQ(walk(start), (Names{"start", "a", "b"}));

    // Also when the dangling link is the last child of a nested group.
    GroupNode* outer = group("outer", &root);
    // The dangling link is the sole child of inner, so the walk enters inner, finds nothing to
    // visit and has to climb back to outer to reach tail.
    GroupNode* inner = group("inner", outer);
    GroupNode* gone = group("gone", &root);
    link(gone, inner);
    leaf("tail", outer);
    delete gone;
    EXPECT_EQ(walk(outer), (Names{"outer", "inner", "tail"}));
}

TEST(SceneIterator, SmallWalks)
{
    GroupNode empty;
    empty.name = RefString("empty");
    EXPECT_EQ(walk(&empty), (Names{"empty"}));

    // The start leaf has a next sibling on purpose: a walk not bounded by its start node would run
    // on into it.
    GroupNode root;
    MaterialsNode* single = leaf("leaf", &root);
    leaf("sibling", &root);
    // A walk from a leaf visits it alone, not its siblings.
    EXPECT_EQ(walk(single), (Names{"leaf"}));

    EXPECT_EQ(walk(nullptr), Names{});
    // A default-constructed iterator is already at its end, and next() on it must leave current
    // null.
    SceneIterator idle;
    EXPECT_EQ(idle.current, nullptr);
    idle.next();
    EXPECT_EQ(idle.current, nullptr);
}

TEST(SceneIterator, DeepTreesGrowTheStack)
{
    GroupNode root;
    root.name = RefString("0");
    // Points to the innermost group so far. Each round hangs the next group below it, which gives
    // one chain from "0" down to "200".
    GroupNode* at = &root;
    constexpr int kDepth = 200;
    for (int level = 1; level <= kDepth; ++level)
        at = group(std::to_string(level).c_str(), at);
    leaf("bottom", at);
    // Added after the chain, so it follows group "1" in the child list of root. The walk gets
    // there last, after climbing up through 200 levels.
    leaf("top", &root);

    SceneIterator it(&root);
    Names names;
    std::uint32_t deepest = 0;
    for (; it.current != nullptr; it.next()) {
        names.emplace_back(it.current->name.c_str());
        // The count is sampled at each visited node. It peaks on "bottom", where the walk is
        // inside 201 groups, "0" to "200".
        if (it.stack.count > deepest)
            deepest = it.stack.count;
    }
    // 201 groups plus the two leaves make 203 names. This must be an ASSERT because the lines
    // below index into the vector.
    ASSERT_EQ(names.size(), std::size_t(kDepth + 3));
    for (int level = 0; level <= kDepth; ++level)
        EXPECT_EQ(names[level], std::to_string(level));
    EXPECT_EQ(names[kDepth + 1], "bottom");
    EXPECT_EQ(names[kDepth + 2], "top");
    EXPECT_EQ(deepest, std::uint32_t(kDepth + 1));
}

TEST(SceneIterator, SkipSubtreeAndRestart)
{
    GroupNode root;
    root.name = RefString("root");
    GroupNode* a = group("A", &root);
    leaf("a1", a);
    GroupNode* b = group("B", &root);
    leaf("b1", b);
    GroupNode* target = group("T", b);
    leaf("t1", target);
    GroupNode* c = group("C", &root);
    link(target, c);
    leaf("c2", c);

    // Skip every group named A or T, wherever the walk meets it.
    Names names;
    SceneIterator it(&root);
    while (it.current != nullptr) {
        // The name is copied out first because both branches move the iterator. skipSubtree()
        // advances by itself, so calling next() after it would pass over a node.
        const std::string name = it.current->name.c_str();
        names.push_back(name);
        if (name == "A" || name == "T")
            it.skipSubtree();
        else
            it.next();
    }
    // a1 and t1 are missing. After T is skipped through the link in C, the walk goes on with c2,
    // the sibling of the link.
    EXPECT_EQ(names, (Names{"root", "A", "B", "b1", "T", "C", "T", "c2"}));

    // The same iterator walks again from another start.
    it.restart(a);
    // The iterator had run to its end before the restart. The new start is also the new limit, so
    // B, the next sibling of A, is not visited.
    Names again;
    for (; it.current != nullptr; it.next())
        again.emplace_back(it.current->name.c_str());
    EXPECT_EQ(again, (Names{"A", "a1"}));
}

TEST(SceneIterator, ManualDescentWithPushAndSettle)
{
    GroupNode root;
    root.name = RefString("root");
    GroupNode* a = group("A", &root);
    GroupNode* target = group("T", &root);
    leaf("t1", target);
    link(target, a);
    leaf("a2", a);

    // A caller that enters groups by itself: push, step in, settle.
    Names names;
    SceneIterator it(&root);
    while (it.current != nullptr) {
        names.emplace_back(it.current->name.c_str());
        if (GroupNode* g = it.current->asGroup()) {
            // The push must come before parent and current are overwritten, since it saves the
            // place to which next() returns after the group's last child.
            ASSERT_TRUE(it.push());
            it.parent = g;
            it.current = g->firstChild();
            // The first child may be a link. In A it is the link to T, and settle() moves current
            // on to T, so the loop sees a group and enters it as well.
            it.settle();
        } else {
            it.next();
        }
    }
    // T and t1 come first through the link in A, then a2 shows that the walk found its way back
    // into A, and then T is met again as a child of root.
    EXPECT_EQ(names, (Names{"root", "A", "T", "t1", "a2", "T", "t1"}));
}
