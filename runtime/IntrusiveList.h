// Circular doubly linked lists of records that carry their own next and prev
// pointers (page descriptors, segments, chunks, pools). The list is named by
// a head pointer; head->prev is the tail, so appending is constant time.
// Internal to the allocator.
#pragma once

#include <cassert>

template <class Node>
inline void listAppend(Node*& head, Node* node)
{
    if (head == nullptr) {
        node->next = node;
        node->prev = node;
        head = node;
        return;
    }
    Node* tail = head->prev;
    node->prev = tail;
    node->next = head;
    tail->next = node;
    head->prev = node;
}

template <class Node>
inline void listRemove(Node*& head, Node* node)
{
    assert(head != nullptr);
    if (node->next == node) {
        assert(head == node);
        head = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (head == node)
            head = node->next;
    }
    node->next = nullptr;
    node->prev = nullptr;
}

// Moves node from one list to the end of another.
template <class Node>
inline void listMove(Node*& from, Node*& to, Node* node)
{
    listRemove(from, node);
    listAppend(to, node);
}
