// Deferred linking: faces appended unlinked are linked in one go.
//
// Linking face after face walks the fans of both ends of every new edge: on
// a big mesh each step of those walks is a cache miss, as the faces around a
// vertex lie anywhere in the arrays. When a core's faces were all appended
// unlinked, the same table is made here vertex by vertex:
//
//   1. A counting sort files the corners under their vertices, each vertex's
//      in face order, with the vertices their edges lead to and come from.
//   2. At each vertex, the edge leaving one corner is the edge entering
//      another, walked the other way: matching the two gives the twin. A
//      directed edge that repeats (an edge of three or more faces, or of two
//      faces turned against each other) is where linking face after face
//      cuts pairs and keeps edges open by the order the faces came in: the
//      table is then left alone and the faces are linked one by one.
//   3. With the twins known, what linking face after face does to a vertex's
//      fan registry depends only on the faces around it, taken in face
//      order, and follows from linkCorner for tables of this kind: a corner
//      whose edge finds no partner yet, or closes the corner's own fan, is
//      registered; one whose edge joins another, registered, fan is not; a
//      partner whose fan stays open after the link no longer starts it and
//      loses its registration. So an open fan ends up registered by its
//      start, a closed one by the corner of its last link, and only a vertex
//      with several fans replays its links, for the order of its registry
//      list.
//
// Steps 2 and 3 touch nothing but the vertex's own entries: large meshes run
// them on all processors, with the same result for any number of threads.
// The lists of vertices with several fans are made afterwards on the calling
// thread, as they take nodes from the core.

#include "model/MeshCore.h"

#include <algorithm>

#include "runtime/ParallelFor.h"
#include "runtime/StaticPools.h"

void MeshCore::beginDeferredLinks()
{
    if (deferScopes_++ == 0 && freeFaceHead == kNoIndex)
        deferredFrom_ = faceSlotCount;
}

void MeshCore::endDeferredLinks()
{
    if (deferScopes_ == 0 || --deferScopes_ != 0)
        return;
    linkDeferredFaces();
}

void MeshCore::linkDeferredFaces()
{
    const std::uint32_t first = deferredFrom_;
    if (first == kNoIndex)
        return;
    deferredFrom_ = kNoIndex;
    if (first == faceSlotCount)
        return;
    if (first == 0 && linkAllFacesInBulk())
        return;
    beginLinkScope();
    for (std::uint32_t f = first; f < faceSlotCount; ++f) {
        linkCornerEdge(CornerId::of(f, 0));
        linkCornerEdge(CornerId::of(f, 1));
        linkCornerEdge(CornerId::of(f, 2));
    }
    endLinkScope();
}

namespace {

// A corner filed under its vertex: its packed index, the vertex its edge
// leads to and the vertex its face's previous corner lies at.
struct VertexCorner {
    std::uint32_t p;
    std::uint32_t to;
    std::uint32_t from;
};

constexpr std::uint32_t kNoLocal = 0xFFFFFFFFu;
constexpr std::uint8_t kSeen = 1;
constexpr std::uint8_t kClosing = 2;
// Vertices with more corners than this match their edges by sorting.
constexpr std::uint32_t kScanLimit = 16;

// Storage reused across the vertices of one build, sized for the largest.
// Corners are numbered locally by their place in the vertex's list.
struct VertexReplay {
    PooledArray<std::uint32_t> across;   // the corner across the edge leaving i
    PooledArray<std::uint32_t> behind;   // the corner across the edge entering i
    PooledArray<std::uint32_t> regPrev;  // the registry list
    PooledArray<std::uint32_t> regNext;
    PooledArray<std::uint8_t> state;  // kSeen, kClosing
    PooledArray<std::uint64_t> keys;  // (vertex << 32 | i), for wide vertices

    bool fit(std::uint32_t n)
    {
        return across.reserve(n) && behind.reserve(n) && regPrev.reserve(n) && regNext.reserve(n) && state.reserve(n) &&
               (n <= kScanLimit || keys.reserve(2 * n));
    }
};

// across[i] = the corner j whose incoming edge comes from i's target (the
// two edges are one edge, walked both ways), behind[j] = i. False when a
// directed edge repeats at the vertex.
bool matchEdges(const VertexCorner* e, std::uint32_t n, VertexReplay& work)
{
    std::uint32_t* across = work.across.items;
    std::uint32_t* behind = work.behind.items;
    for (std::uint32_t i = 0; i < n; ++i)
        behind[i] = kNoLocal;
    if (n <= kScanLimit) {
        // Without branches on the data: every pair is compared.
        std::uint32_t repeats = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t to = e[i].to, from = e[i].from;
            std::uint32_t j0 = kNoLocal, same = 0;
            for (std::uint32_t j = 0; j < n; ++j) {
                j0 = e[j].from == to ? j : j0;
                same += std::uint32_t(e[j].to == to) + std::uint32_t(e[j].from == from);
            }
            repeats |= same - 2;
            across[i] = j0;
        }
        if (repeats != 0)
            return false;
        for (std::uint32_t i = 0; i < n; ++i)
            if (across[i] != kNoLocal)
                behind[across[i]] = i;
        return true;
    }
    std::uint64_t* byTo = work.keys.items;
    std::uint64_t* byFrom = byTo + n;
    for (std::uint32_t i = 0; i < n; ++i) {
        byTo[i] = std::uint64_t(e[i].to) << 32 | i;
        byFrom[i] = std::uint64_t(e[i].from) << 32 | i;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        across[i] = kNoLocal;
    std::sort(byTo, byTo + n);
    std::sort(byFrom, byFrom + n);
    for (std::uint32_t i = 1; i < n; ++i) {
        if ((byTo[i] >> 32) == (byTo[i - 1] >> 32) || (byFrom[i] >> 32) == (byFrom[i - 1] >> 32))
            return false;
    }
    // Both lists in vertex order: one merge pairs them.
    for (std::uint32_t a = 0, b = 0; a < n && b < n;) {
        const std::uint32_t to = std::uint32_t(byTo[a] >> 32), from = std::uint32_t(byFrom[b] >> 32);
        if (to < from) {
            ++a;
        } else if (from < to) {
            ++b;
        } else {
            const std::uint32_t i = std::uint32_t(byTo[a]), j = std::uint32_t(byFrom[b]);
            across[i] = j;
            behind[j] = i;
            ++a;
            ++b;
        }
    }
    return true;
}

constexpr std::uint32_t packedPrev(std::uint32_t p) { return p % 3u == 0u ? p + 2u : p - 1u; }

// What replaying one vertex found.
enum class VertexResult {
    Unclean,  // a directed edge repeats: the table cannot be made here
    OneFan,   // the registry is the one corner `head`
    Listed,   // several fans: the registry list starts at `head`, on regNext
};

// Links the corners of one vertex: writes the twins of the edges leaving it
// and works out its fan registry as linking face after face leaves it.
VertexResult replayVertex(const VertexCorner* list, std::uint32_t n, VertexReplay& work, std::uint32_t* tw,
                          std::uint32_t& head)
{
    if (!matchEdges(list, n, work))
        return VertexResult::Unclean;
    const std::uint32_t* across = work.across.items;
    const std::uint32_t* behind = work.behind.items;
    std::uint32_t* regPrev = work.regPrev.items;
    std::uint32_t* regNext = work.regNext.items;
    std::uint8_t* state = work.state.items;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (across[i] != kNoLocal)
            tw[list[i].p] = CornerId::fromPacked(packedPrev(list[across[i]].p)).id;
        state[i] = 0;
    }
    // The fans: chains from i to across[i]. An open fan ends at the corner
    // whose edge stays open, its start, registered for good. A closed fan is
    // registered by the corner whose link closed it: the link made last, in
    // the later of its two faces, by the corner of that face whose edge it is
    // (the corner itself, or the one before its partner).
    std::uint32_t fans = 0;
    head = kNoLocal;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (behind[i] != kNoLocal)
            continue;
        std::uint32_t x = i;
        for (; across[x] != kNoLocal; x = across[x])
            state[x] = kSeen;
        state[x] = kSeen;
        ++fans;
        head = x;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (state[i] & kSeen)
            continue;
        std::uint32_t closing = i, last = 0;
        std::uint32_t x = i;
        do {
            state[x] = kSeen;
            const std::uint32_t when = std::max(list[x].p, packedPrev(list[across[x]].p));
            if (when >= last) {
                last = when;
                closing = x;
            }
            x = across[x];
        } while (x != i);
        state[closing] |= kClosing;
        ++fans;
        head = closing;
    }
    if (fans == 1)
        return VertexResult::OneFan;
    // Several fans: the order of the registry list comes from the order of
    // the links, replayed in face order. A corner is registered when its
    // edge links and finds no partner yet, or closes its fan; a partner
    // registered so is dropped when the edge entering the corner links,
    // unless that link closed its fan.
    head = kNoLocal;
    const auto registerCorner = [&](std::uint32_t i) {
        if (head == kNoLocal) {
            head = i;
            regPrev[i] = regNext[i] = kNoLocal;
            return;
        }
        const std::uint32_t after = regNext[head];
        regNext[head] = i;
        regPrev[i] = head;
        regNext[i] = after;
        if (after != kNoLocal)
            regPrev[after] = i;
    };
    const auto unregisterCorner = [&](std::uint32_t i) {
        const std::uint32_t before = regPrev[i], after = regNext[i];
        if (before != kNoLocal)
            regNext[before] = after;
        else
            head = after;
        if (after != kNoLocal)
            regPrev[after] = before;
    };
    const auto outgoing = [&](std::uint32_t i, std::uint32_t g) {
        const std::uint32_t x = across[i];
        if (x == kNoLocal || list[x].p / 3u > g || (state[i] & kClosing))
            registerCorner(i);
    };
    const auto incoming = [&](std::uint32_t i, std::uint32_t g) {
        const std::uint32_t y = behind[i];
        if (y != kNoLocal && list[y].p / 3u < g && !(state[y] & kClosing))
            unregisterCorner(y);
    };
    // Within a face the corners link in the order 0, 1, 2: the edge leaving
    // corner k links at step k, the edge entering it at step k - 1.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t p = list[i].p, g = p / 3u;
        if (p % 3u == 0) {
            outgoing(i, g);
            incoming(i, g);
        } else {
            incoming(i, g);
            outgoing(i, g);
        }
    }
    return VertexResult::Listed;
}

// Marks a vertex with several fans in vertexCorner until its list is made
// (a corner id with k = 3 names no corner).
constexpr std::uint32_t kListLater = 0xFFFFFFFBu;
// Vertices handed to a worker at a time, and the fewest worth a second thread.
constexpr std::uint32_t kVertexBlock = 8192;
constexpr std::uint32_t kParallelVertices = 65536;

}  // namespace

bool MeshCore::linkAllFacesInBulk()
{
    const std::uint32_t faces = faceSlotCount;
    const std::uint32_t corners = 3u * faces;
    const std::uint32_t vertices = vertexCount;
    if (freeFaceHead != kNoIndex || faceCount != faces || extraFanNodes_ != 0 || vertices == 0 ||
        vertices > 0xFFFFFFF0u)
        return false;
    const std::uint32_t* cv = cornerVertex.items;

    // 1. Corners by vertex, each vertex's in face order: start[v] to
    //    start[v + 1] in filed.
    PooledArray<std::uint32_t> start;
    PooledArray<VertexCorner> filed;
    if (!start.reserve(vertices + 2) || !filed.reserve(corners))
        return false;
    std::uint32_t* s = start.items;
    std::fill(s, s + vertices + 2, 0u);
    for (std::uint32_t p = 0; p < corners; ++p)
        ++s[cv[p] + 2];
    for (std::uint32_t v = 2; v < vertices + 2; ++v)
        s[v] += s[v - 1];
    VertexCorner* e = filed.items;
    for (std::uint32_t f = 0; f < faces; ++f) {
        const std::uint32_t a = cv[3u * f], b = cv[3u * f + 1], c = cv[3u * f + 2];
        e[s[a + 1]++] = VertexCorner{3u * f, b, c};
        e[s[b + 1]++] = VertexCorner{3u * f + 1, c, a};
        e[s[c + 1]++] = VertexCorner{3u * f + 2, a, b};
    }
    // Now s[v] is where v's corners start and s[v + 1] where they end.
    std::uint32_t widest = 0;
    for (std::uint32_t v = 0; v < vertices; ++v)
        widest = std::max(widest, s[v + 1] - s[v]);

    // 2. Vertex by vertex, in blocks on the processors: the twins of the
    //    edges leaving each vertex and, for a vertex with one fan, its
    //    registry. Every vertex writes only its own entries, so the table is
    //    the same for any number of threads.
    std::uint32_t* tw = twins.items;
    VertexReplay works[kMaxParallelWorkers];
    const std::uint32_t threads = vertices < kParallelVertices ? 1u : 0u;
    bool ok = parallelBlocks(vertices, kVertexBlock, threads,
                             [&](std::uint32_t worker, std::uint32_t begin, std::uint32_t end) {
                                 VertexReplay& work = works[worker];
                                 if (!work.fit(widest))
                                     return false;
                                 for (std::uint32_t v = begin; v < end; ++v) {
                                     const std::uint32_t n = s[v + 1] - s[v];
                                     if (n == 0)
                                         continue;
                                     std::uint32_t head = kNoLocal;
                                     const VertexCorner* list = e + s[v];
                                     switch (replayVertex(list, n, work, tw, head)) {
                                     case VertexResult::Unclean: return false;
                                     case VertexResult::OneFan:
                                         vertexCorner.items[v] = CornerId::fromPacked(list[head].p).id;
                                         break;
                                     case VertexResult::Listed: vertexCorner.items[v] = kListLater; break;
                                     }
                                 }
                                 return true;
                             });

    // 3. The vertices with several fans, here: their lists take nodes from
    //    the core. The list's head goes to vertexCorner, the rest in order.
    VertexReplay& work = works[0];
    for (std::uint32_t v = 0; v < vertices && ok; ++v) {
        if (vertexCorner.items[v] != kListLater)
            continue;
        std::uint32_t head = kNoLocal;
        const VertexCorner* list = e + s[v];
        if (!work.fit(widest) || replayVertex(list, s[v + 1] - s[v], work, tw, head) != VertexResult::Listed) {
            ok = false;
            break;
        }
        const std::uint32_t* regNext = work.regNext.items;
        vertexCorner.items[v] = head == kNoLocal ? kNoIndex : CornerId::fromPacked(list[head].p).id;
        if (head == kNoLocal)
            continue;
        VertexFanList** link = &extraFans.items[v];
        for (std::uint32_t i = regNext[head]; i != kNoLocal; i = regNext[i]) {
            VertexFanList* node = takeFanNode();
            if (node == nullptr) {
                ok = false;
                break;
            }
            node->corner = CornerId::fromPacked(list[i].p);
            node->next = nullptr;
            *link = node;
            link = &node->next;
        }
    }
    if (!ok) {
        // Back to an unlinked table; the faces are linked one by one.
        releaseFanLists();
        std::fill(vertexCorner.items, vertexCorner.items + vertices, kNoIndex);
        std::fill(tw, tw + corners, kNoIndex);
        return false;
    }
    return true;
}
