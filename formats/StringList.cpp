/*
 * Edits a circular list whose sentinel head_ closes the ring, so linking and unlinking need no
 * case for a missing neighbour.
 */
#include "formats/StringList.h"

#include <cassert>

std::size_t StringList::size() const
{
    std::size_t n = 0;
    for (const StringListLink* l = head_.next; l != &head_; l = l->next)
        ++n;
    return n;
}

bool StringList::append(const RefString& text)
{
    auto* entry = new StringListEntry(text);
    if (entry == nullptr)
        return false;
    entry->prev = head_.prev;
    entry->next = &head_;
    // In an empty list head_.prev is head_ itself, so this sets head_.next.
    head_.prev->next = entry;
    head_.prev = entry;
    return true;
}

void StringList::popFront()
{
    assert(!isEmpty());
    if (isEmpty())
        return;
    StringListLink* l = head_.next;
    head_.next = l->next;
    // For a sole entry l->next is head_, so the list becomes empty.
    l->next->prev = &head_;
    delete static_cast<StringListEntry*>(l);
}

void StringList::clear()
{
    StringListLink* l = head_.next;
    while (l != &head_) {
        // Read before the delete ends the life of l.
        StringListLink* following = l->next;
        delete static_cast<StringListEntry*>(l);
        l = following;
    }
    head_.next = head_.prev = &head_;
}
