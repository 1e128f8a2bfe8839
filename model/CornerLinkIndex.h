// CornerLinkIndex: the half-edges of the vertices with many corners, by their
// two end vertices, for the linking of a corner table inside a
// CornerLinkScope (MeshCore.h).
//
// Linking a new corner asks two questions of the corner table: which corner
// of v already runs v -> w, and which corners of w run back w -> v. Walking
// the fans of v answers them in time proportional to v's valence, which is a
// handful on a scan, but a polygon fanned from one vertex, a cone's apex or a
// hostile file give one vertex tens of thousands of corners, and walking them
// for every new face makes building quadratic. A vertex whose walk was
// longer than the scope's budget is indexed once (one more walk), and from
// then on every corner linked at it is filed here under its half-edge, so
// both questions cost a hash lookup however many corners meet there.
//
// Entries are checked when they are read: a corner whose face was removed,
// or whose half-edge changed since it was filed, is dropped on the way, so
// removing faces and relinking a detached face at another vertex need no
// bookkeeping. What the index cannot see is a corner that reaches an indexed
// vertex without being linked there (a collapse, a face move); the core
// forgets its index on those edits.
//
// Internal to the model library; MeshCore owns one while a scope is open and
// a vertex has been found to need it.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"
#include "runtime/KeyTable.h"
#include "runtime/PooledArray.h"

class CornerLinkIndex {
public:
    bool isIndexed(std::uint32_t v) const { return v < indexed_.count && indexed_.items[v] != 0; }

    // Indexes every corner of v: those its registered fans reach, and those
    // of the fan that ends at `pending` (a corner being linked, whose fan is
    // registered only once the link is done), pending itself excepted. False
    // when memory runs out (the index is then unusable).
    bool indexVertex(const MeshCore& core, std::uint32_t v, CornerId pending);

    // Files corner c under its present half-edge when its vertex is indexed
    // and it is not filed there already. False when memory runs out.
    bool file(const MeshCore& core, CornerId c);

    // Calls fn(x) for the corners x filed under v -> w whose face is live and
    // whose half-edge still runs v -> w, newest filing first, until fn
    // returns false. Entries that no longer hold are dropped on the way. v
    // must be indexed.
    template <typename Fn>
    void forEachCorner(const MeshCore& core, std::uint32_t v, std::uint32_t w, Fn&& fn)
    {
        std::uint32_t* head = heads_.find(keyOf(v, w));
        if (head == nullptr)
            return;
        std::uint32_t* link = head;
        while (*link != kNoIndex) {
            const std::uint32_t e = *link;
            Entry& entry = entries_.items[e];
            const CornerId x(entry.corner);
            if (!holds(core, e, x, v, w)) {
                *link = entry.next;
                release(e, x);
                continue;
            }
            if (!fn(x))
                return;
            link = &entries_.items[e].next;
        }
    }

    // ---- registrations of indexed vertices ----------------------------------
    //
    // The fan list of a vertex where many faces meet can be as long as its
    // valence. For each corner registered in the list of an indexed vertex
    // the index keeps the node before it (or that it is the head), so that
    // finding and unlinking a registration needs no scan. The core reports
    // every change of those lists through the note... calls.

    // Where c is registered in the list of indexed vertex v: sets r (node and
    // predecessor) and returns true, or returns false when c has no node
    // there. The first-corner slot is the caller's to check.
    bool findListed(const MeshCore& core, std::uint32_t v, CornerId c, FanRegistration& r) const
    {
        const std::uint32_t p = c.packed();
        if (p >= before_.count || before_.items[p] == nullptr)
            return false;
        VertexFanList* prev = before_.items[p] == headMark() ? nullptr : before_.items[p];
        VertexFanList* node = prev != nullptr ? prev->next : core.extraFanList(v);
        if (node == nullptr || node->corner != c)
            return false;
        r.vertex = v;
        r.node = node;
        r.prevNode = prev;
        return true;
    }
    // node was pushed at the head of v's list (its successor is the old
    // head). False when memory runs out.
    bool notePushed(std::uint32_t v, VertexFanList* node);
    // node (after prev, null at the head) is about to leave v's list.
    void noteUnlinked(std::uint32_t v, VertexFanList* prev, VertexFanList* node);
    // The node that registered `from` at v now registers `to`. False when
    // memory runs out.
    bool noteRenamed(std::uint32_t v, CornerId from, CornerId to);

private:
    static VertexFanList* headMark() { return reinterpret_cast<VertexFanList*>(alignof(VertexFanList)); }
    bool setBefore(CornerId c, VertexFanList* prev);
    void clearBefore(CornerId c)
    {
        if (c.packed() < before_.count)
            before_.items[c.packed()] = nullptr;
    }

    struct Entry {
        std::uint64_t key;
        std::uint32_t corner;
        std::uint32_t next;  // next entry of the same half-edge, kNoIndex ends
    };

    static std::uint64_t keyOf(std::uint32_t v, std::uint32_t w) { return (std::uint64_t(v) << 32) | w; }

    // Whether entry e is still x's filing and x still runs v -> w.
    bool holds(const MeshCore& core, std::uint32_t e, CornerId x, std::uint32_t v, std::uint32_t w) const
    {
        const std::uint32_t p = x.packed();
        return p < filed_.count && filed_.items[p] == e + 1 && core.isFaceLive(x.face()) && core.vertex(x) == v &&
               core.vertex(x.next()) == w;
    }

    // Returns entry e (already unlinked from its list) to the free list; when
    // it was x's filing, x is no longer filed.
    void release(std::uint32_t e, CornerId x)
    {
        const std::uint32_t p = x.packed();
        if (p < filed_.count && filed_.items[p] == e + 1)
            filed_.items[p] = 0;
        entries_.items[e].next = freeEntries_;
        freeEntries_ = e;
    }

    KeyTable heads_;              // (v << 32 | w) -> first entry, kNoIndex none
    PooledArray<Entry> entries_;  // filings, chained per half-edge
    std::uint32_t freeEntries_ = kNoIndex;
    PooledArray<std::uint32_t> filed_;    // packed corner -> its filing + 1, 0 none
    PooledArray<std::uint8_t> indexed_;   // vertex -> 1 once indexed
    PooledArray<VertexFanList*> before_;  // packed corner -> node before its node, headMark(), null none
};
