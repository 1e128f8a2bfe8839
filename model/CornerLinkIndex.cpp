/*
 * Answers half-edge questions at indexed vertices from a hash table of chained entries, and keeps
 * each fan-list node's predecessor so that a registration can be unlinked without a scan.
 * indexVertex runs first for a vertex; until then file and the note calls return without recording
 * anything for it. filed_ ties a corner to its current entry, which is how readers recognise
 * outdated ones.
 */
#include "model/CornerLinkIndex.h"

bool CornerLinkIndex::indexVertex(const MeshCore& core, std::uint32_t v, CornerId pending)
{
    if (v >= indexed_.count) {
        const std::uint32_t n = core.vertexCount > v ? core.vertexCount : v + 1;
        if ((n > indexed_.capacity && !indexed_.reserve(n, n + n / 2)) || !indexed_.resizeFill(n, 0))
            return false;
    }
    // Set before the walks, because file skips a corner whose vertex is not marked.
    indexed_.items[v] = 1;
    bool ok = true;
    // The first node gets headMark() as its predecessor, since null in before_ means the corner
    // has no node.
    VertexFanList* prev = headMark();
    for (VertexFanList* n = core.extraFanList(v); n != nullptr; prev = n, n = n->next)
        ok = setBefore(n->corner, prev) && ok;
    // Every corner of a registered fan, walked as the linking walks them.
    core.forEachFanStart(v, [&](CornerId s) {
        CornerId x = s;
        do {
            if (x != pending)
                ok = file(core, x) && ok;
            x = core.rotateForward(x);
        } while (x.valid() && x != s);
        return true;
    });
    // The fan that ends at the corner being linked has no registered start
    // until that link is done; its other corners belong to v all the same.
    if (pending.valid()) {
        for (CornerId x = core.rotateForward(pending); x.valid() && x != pending; x = core.rotateForward(x))
            ok = file(core, x) && ok;
    }
    return ok;
}

bool CornerLinkIndex::file(const MeshCore& core, CornerId c)
{
    const std::uint32_t v = core.vertex(c);
    if (!isIndexed(v))
        return true;
    const std::uint64_t key = keyOf(v, core.vertex(c.next()));
    const std::uint32_t p = c.packed();
    if (p >= filed_.count) {
        const std::uint32_t n = core.cornerSlotCount() > p ? core.cornerSlotCount() : p + 1;
        if ((n > filed_.capacity && !filed_.reserve(n, n + n / 2)) || !filed_.resizeFill(n, 0u))
            return false;
    }
    // filed_ holds entry number plus one, so 0 can mean none. If the key has changed, the corner
    // gets a new entry and the old one stays chained: moving from entry 4 to entry 9 changes
    // filed_ from 5 to 10, so holds rejects entry 4 on its next read.
    const std::uint32_t current = filed_.items[p];
    if (current != 0 && entries_.items[current - 1].key == key)
        return true;  // filed under this half-edge already (the list keeps it)
    bool inserted = false;
    std::uint32_t* head = heads_.findOrInsert(key, kNoIndex, inserted);
    if (head == nullptr)
        return false;
    // Reuses an entry dropped by a lookup before growing the array.
    std::uint32_t e = freeEntries_;
    if (e != kNoIndex) {
        freeEntries_ = entries_.items[e].next;
    } else {
        if (entries_.count == entries_.capacity && !entries_.reserve(entries_.count + 1, 2 * entries_.count + 256))
            return false;
        e = entries_.count++;
    }
    // The head pointer stays valid: nothing was inserted into the table since.
    entries_.items[e] = Entry{key, c.id, *head};
    *head = e;
    filed_.items[p] = e + 1;
    return true;
}

bool CornerLinkIndex::setBefore(CornerId c, VertexFanList* prev)
{
    const std::uint32_t p = c.packed();
    if (p >= before_.count) {
        const std::uint32_t n = p + 1;
        if ((n > before_.capacity && !before_.reserve(n, n + n / 2 + 64)) || !before_.resizeFill(n, nullptr))
            return false;
    }
    before_.items[p] = prev;
    return true;
}

bool CornerLinkIndex::notePushed(std::uint32_t v, VertexFanList* node)
{
    if (!isIndexed(v))
        return true;
    if (!setBefore(node->corner, headMark()))
        return false;
    // The old head now follows node, so its head mark must be replaced.
    return node->next == nullptr || setBefore(node->next->corner, node);
}

void CornerLinkIndex::noteUnlinked(std::uint32_t v, VertexFanList* prev, VertexFanList* node)
{
    if (!isIndexed(v))
        return;
    clearBefore(node->corner);
    // The successor inherits node's predecessor. This reads node->next, so the call must come
    // before the node is recycled.
    if (node->next != nullptr)
        (void)setBefore(node->next->corner, prev != nullptr ? prev : headMark());
}

bool CornerLinkIndex::noteRenamed(std::uint32_t v, CornerId from, CornerId to)
{
    if (!isIndexed(v))
        return true;
    const std::uint32_t p = from.packed();
    VertexFanList* prev = p < before_.count ? before_.items[p] : nullptr;
    clearBefore(from);
    // The node itself stays in place, so its successor's record remains right and only the
    // predecessor moves to the new corner.
    return prev == nullptr || setBefore(to, prev);
}
