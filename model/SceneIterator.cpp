// Walk state: `current` is the node being visited and `parent` the group
// whose list it is in. Past the last child, current is null while parent is
// still set: that is "the end of parent's list", and settle() pops back to
// the group to continue with its next sibling.
//
// Stack entries:
//   {group, its parent}   pushed when the walk enters a group's children;
//   {link,  its parent}   pushed when the walk goes through a link, followed
//                         (if the target is a group) by {target, null}.
// The bottom entry is always the start node's (parent null), so popping it
// empties the stack and ends the walk: the walk never leaves the subtree.
#include "model/SceneIterator.h"

#include "model/SceneNode.h"

namespace {
// One 1 KB block: 64 entries of 16 bytes.
constexpr std::uint32_t kInitialEntries = 64;
}  // namespace

SceneIterator::SceneIterator(SceneNode* start) : current(start) { reserveStack(); }

SceneIterator::SceneIterator() { reserveStack(); }

void SceneIterator::reserveStack()
{
    // Without the block the first push() tries again.
    (void)stack.reserve(kInitialEntries);
}

void SceneIterator::restart(SceneNode* start)
{
    current = start;
    parent = nullptr;
    stack.truncate(0);
}

bool SceneIterator::push()
{
    if (stack.count == stack.capacity && !stack.reserve(stack.count + 1))
        return false;
    return stack.pushBack(Entry{current, parent});
}

bool SceneIterator::pop()
{
    if (stack.count == 0)
        return false;
    const Entry& top = stack.back();
    current = top.node;
    parent = top.parent;
    stack.popBack();
    return true;
}

void SceneIterator::next()
{
    if (current == nullptr)
        return;
    if (current->isGroup) {
        if (!push()) {
            current = nullptr;  // out of memory: the walk cannot go on safely
            return;
        }
        parent = static_cast<GroupNode*>(current);
        current = parent->firstChild();
        settle();
        return;
    }
    advancePastCurrent();
}

void SceneIterator::skipSubtree()
{
    if (current == nullptr)
        return;
    advancePastCurrent();
}

void SceneIterator::advancePastCurrent()
{
    if (parent != nullptr) {
        current = current->nextSibling();
    } else {
        // The start node or a link's target: continue after the link.
        if (!pop() || stack.count == 0) {
            current = nullptr;
            return;
        }
        current = current->nextSibling();
    }
    settle();
}

void SceneIterator::settle()
{
    for (;;) {
        // Close finished child lists.
        while (current == nullptr) {
            if (parent == nullptr)
                return;  // nothing to close: the walk is over
            if (!pop() || stack.count == 0) {
                current = nullptr;
                parent = nullptr;
                return;
            }
            if (parent == nullptr) {
                // The finished group was a link's target: go back to the link.
                if (!pop() || stack.count == 0) {
                    current = nullptr;
                    parent = nullptr;
                    return;
                }
            }
            current = current->nextSibling();
        }
        if (current->tag != node_tags::Link)
            return;
        SceneNode* target = static_cast<LinkNode*>(current)->target;
        if (target == nullptr) {
            // A link whose target was deleted stands for nothing; the nodes
            // after it still belong to the walk.
            current = current->nextSibling();
            continue;
        }
        if (!push()) {
            current = nullptr;
            parent = nullptr;
            return;
        }
        parent = nullptr;
        // The target is visited as it is, even when it is itself a link.
        current = target;
        return;
    }
}
