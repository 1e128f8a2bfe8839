// SceneIterator: depth-first, pre-order walk of a subtree without recursion
// that looks through links: where a LinkNode stands, the walk visits the
// link's target and its subtree instead (the link itself is never visited).
//
//     for (SceneIterator it(scene.models); it.current != nullptr; it.next())
//         use(it.current);
//
// A node reachable directly and through a link is visited twice. A link
// whose target has been deleted stands for nothing and is passed over.
// Callers that decide per node whether to descend call skipSubtree() instead
// of next() for a group whose children they do not want.
//
// The stack holds one {node, parent} entry per group entered and per link
// followed; it starts with room for 64 and grows one entry at a time. When
// it cannot grow (memory exhausted) the walk ends early.
#pragma once

#include "runtime/PooledArray.h"

class GroupNode;
class SceneNode;

class SceneIterator {
public:
    struct Entry {
        SceneNode* node;
        GroupNode* parent;
    };

    // Starts at start (visited first; null gives an empty walk).
    explicit SceneIterator(SceneNode* start);
    // An empty walk (current null); restart() it later.
    SceneIterator();
    SceneIterator(const SceneIterator&) = delete;
    SceneIterator& operator=(const SceneIterator&) = delete;

    // Starts a new walk at start, keeping the stack's block.
    void restart(SceneNode* start);

    // Moves to the next node in pre-order, into the children of a group.
    void next();
    // Moves to the next node in pre-order without entering current's
    // children.
    void skipSubtree();

    // The two halves of next() for callers that step into a group by
    // themselves: push() saves {current, parent}; the caller then sets
    // parent to the group and current to its first child (null when it has
    // none) and calls settle(), which closes finished child lists and looks
    // through links.
    bool push();
    void settle();

    // The node being visited; null when the walk is over.
    SceneNode* current = nullptr;
    // The group whose child list the walk is in; null at the start node and
    // at the target of a link.
    GroupNode* parent = nullptr;
    PooledArray<Entry> stack;

private:
    bool pop();
    void reserveStack();
    // Moves past current as if it were a leaf, then settles.
    void advancePastCurrent();
};
