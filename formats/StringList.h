// StringList: a list of reference-counted strings (the words of a statement,
// the library names of an OBJ "mtllib").
//
//   StringList words;
//   splitAtBlanks(begin, end, words);          // TextUtil.h
//   for (const StringListEntry* e = words.first(); e; e = words.next(e))
//       use(e->text);
//   words.popFront();                           // list must not be empty
//
// A circular doubly linked list with its sentinel inside the list object;
// each entry holds one owner of its text and comes from the entry pool. The
// list gives everything back when cleared or destroyed.
#pragma once

#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstddef>

struct StringListLink {
    StringListLink* next;
    StringListLink* prev;
};

struct StringListEntry : StringListLink {
    QV_POOLED_OBJECT(StringListEntry)

    explicit StringListEntry(const RefString& t) : text(t) { next = prev = nullptr; }
    RefString text;
};

class StringList {
public:
    StringList() { head_.next = head_.prev = &head_; }
    ~StringList() { clear(); }
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    bool isEmpty() const { return head_.next == &head_; }
    const StringListEntry* first() const
    {
        return isEmpty() ? nullptr : static_cast<const StringListEntry*>(head_.next);
    }
    const StringListEntry* last() const
    {
        return isEmpty() ? nullptr : static_cast<const StringListEntry*>(head_.prev);
    }
    // Entry after e, or null after the last.
    const StringListEntry* next(const StringListEntry* e) const
    {
        return e->next == &head_ ? nullptr : static_cast<const StringListEntry*>(e->next);
    }
    // Entry before e, or null before the first.
    const StringListEntry* previous(const StringListEntry* e) const
    {
        return e->prev == &head_ ? nullptr : static_cast<const StringListEntry*>(e->prev);
    }
    std::size_t size() const;

    // Links a new entry holding one more owner of text after the last one.
    // False when no entry can be had (memory exhausted).
    [[nodiscard]] bool append(const RefString& text);
    // Releases the first entry and its text. The list must not be empty.
    void popFront();
    // Releases every entry and its text.
    void clear();

private:
    StringListLink head_;
};
