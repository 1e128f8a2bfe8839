/*
 * Orders the faces of a mesh so that neighbours tend to follow one another. Each face is linked
 * across its edges to at most two neighbours, which splits the mesh into paths and cycles;
 * augmenting paths, as in graph matching, add links where a direct one is not to be had. The
 * sequences are then numbered, and one of two walks writes them out as a permutation of the live
 * faces. The stages share the link bytes and the visited bits and must run in that order: links,
 * sequences with their ends, walk. orderMeshFaces runs the chain and keeps the result as a mesh
 * attribute.
 */
#include "repair/FaceSequencing.h"

#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kNone = kNoIndex;
// A link byte has four 2-bit fields: bits 0-1 and 2-3 hold the edges (0..2) of the face's two
// links, bits 4-5 and 6-7 the search marks for parity 0 and 1. The value 3 means empty in each, so
// 0xFF is a face without links or marks, and links over edges 0 and 2 alone give 0xF8.
constexpr std::uint8_t kNoLink = 3;
constexpr std::uint32_t kMarkShift[2] = {4, 6};
constexpr std::uint8_t kMarkMask[2] = {0x30, 0xC0};

std::uint32_t link0(std::uint8_t b) { return b & 3u; }
std::uint32_t link1(std::uint8_t b) { return (b >> 2) & 3u; }
// Slot 0 is filled before slot 1, so slot 1 alone tells whether another link fits. addLink and
// removeLink keep it that way.
bool hasFreeSlot(std::uint8_t b) { return link1(b) == kNoLink; }
bool hasNoLink(std::uint8_t b) { return (b & 0x0Fu) == 0x0Fu; }
bool isLinked(std::uint8_t b, std::uint32_t k) { return link0(b) == k || link1(b) == k; }
std::uint32_t markOf(std::uint8_t b, std::uint32_t p) { return (b & kMarkMask[p]) >> kMarkShift[p]; }
void setMark(std::uint8_t& b, std::uint32_t p, std::uint32_t k)
{
    b = std::uint8_t((b & ~kMarkMask[p]) | (k << kMarkShift[p]));
}

// Needs a free slot: on a face with two links it would overwrite bits of the second one. The marks
// in the high bits stay as they are.
void addLink(std::uint8_t& b, std::uint32_t k)
{
    if (link0(b) == kNoLink)
        b = std::uint8_t((b & ~0x03u) | k);
    else
        b = std::uint8_t((b & ~0x0Cu) | (k << 2));
}

// Expects k to be linked. When slot 0 goes and slot 1 is in use, slot 1 moves down: links 0 and 2
// (low bits 0x8) less edge 0 become 0xE, which is edge 2 in slot 0 and slot 1 empty.
void removeLink(std::uint8_t& b, std::uint32_t k)
{
    if (link1(b) == kNoLink) {
        b = std::uint8_t(b | 0x03u);
        return;
    }
    if (link0(b) == k)
        b = std::uint8_t((b & ~0x03u) | link1(b));
    b = std::uint8_t(b | 0x0Cu);
}

void beginTask(ProgressRecord* record, std::uint32_t tag, const char* text, std::uint32_t maximum)
{
    const ProgressReporter p(record);
    p.beginTask(tag, text);
    p.setTaskFormat("%s: %u of %u done");
    p.setMaximum(maximum);
}

}  // namespace

// Gives kNone on a border edge. Walks along links use the result unchecked, because a link is only
// made over an edge that has a twin.
std::uint32_t FaceSequencer::across(std::uint32_t f, std::uint32_t k) const
{
    const CornerId t = core->twin(CornerId::of(f, k));
    return t.isNone() ? kNone : t.face();
}

// ---------------------------------------------------------------------------
// Linking

bool FaceSequencer::analyzeFaces()
{
    const std::uint32_t F = core->faceSlotCount;
    beginTask(progress, makeTag("StAf"), "Analyzing faces", F);
    // resizeFill keeps existing elements: start every array from empty.
    links.count = 0;
    if (!links.resizeFill(F, 0xFF) || !visited.assign(F, false)) {
        links.clear();
        return false;
    }
    const ProgressReporter report(progress);
    for (std::uint32_t i = 0; i < F; ++i) {
        // True at 0, 4096, 8192 and so on, so progress is reported once per 4096 faces.
        if ((i & 0xFFFu) == 0)
            report.setValue(i + 1);
        if (!core->isFaceLive(i))
            continue;
        // Two tries: a face with two free slots may take two links.
        if (hasFreeSlot(links.items[i]) && linkFace(i) && hasFreeSlot(links.items[i]))
            linkFace(i);
    }
    return true;
}

bool FaceSequencer::linkFace(std::uint32_t s)
{
    if (!hasFreeSlot(links.items[s]))
        return false;
    // The marks must go whether or not a path was found, since the next search takes a marked face
    // as already reached.
    const bool found = searchAugmentingPath(s);
    clearSearchMarks(s);
    return found;
}

// Breadth-first over alternating levels: even levels leave a face through
// its unlinked edges, odd levels through its linked ones. A face with a free
// slot reached at an even level ends an augmenting path.
bool FaceSequencer::searchAugmentingPath(std::uint32_t s)
{
    queue_.count = 0;
    if (!queue_.pushBack({s, 0}))
        return false;
    std::uint32_t depth = 0;
    std::uint32_t previousParity = 0;
    // depthLimit counts the levels expanded: with 1, only the direct neighbours of s are tried,
    // because the first entry of parity 1 raises depth to the limit and ends the search. With 0
    // nothing is searched.
    for (std::uint32_t head = 0; head < queue_.count && depth < depthLimit; ++head) {
        const QueueEntry entry = queue_.items[head];
        const std::uint32_t f = entry.face;
        const std::uint32_t p = entry.parity;
        if (p != previousParity) {
            ++depth;
            if (depth == depthLimit)
                break;
            previousParity = p;
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId t = core->twin(CornerId::of(f, k));
            // s is never entered again and so never marked, which lets the walks back along the
            // marks stop at s.
            if (t.isNone() || t.face() == s)
                continue;
            // Parity 0 passes only unlinked edges and parity 1 only linked ones.
            if (isLinked(links.items[f], k) != (p == 1))
                continue;
            const std::uint32_t b = t.face();
            // A face can be entered once per parity, so it is queued at most twice and the search
            // ends even without a depth limit.
            if (markOf(links.items[b], p) != kNoLink)
                continue;
            // The mark is b's own edge back to f, not f's edge to b, so a path can be retraced
            // from its far end without storing parents.
            setMark(links.items[b], p, t.k());
            if (!hasFreeSlot(links.items[b])) {
                // Entered over an unlinked edge, a full face must give up one of its links, hence
                // the flipped parity for leaving it.
                if (!queue_.pushBack({b, 1 - p}))
                    return false;
            } else if (p == 0 && pathIsSimple(b, s)) {
                flipPath(b, s);
                return true;
            }
        }
    }
    return false;
}

// Walks from b back to s along the marks (parity flipping at each step) and
// tells whether no face repeats. The visited bits it sets are cleared again.
bool FaceSequencer::pathIsSimple(std::uint32_t b, std::uint32_t s)
{
    // Needed because a face may carry marks of both parities, so the way back can pass it twice,
    // and flipping such a path would change its slots twice. The visited bits must all be clear on
    // entry.
    bool simple = true;
    std::uint32_t f = b;
    for (std::uint32_t p = 0; f != s; p ^= 1u) {
        const std::uint32_t k = markOf(links.items[f], p);
        if (visited.test(f) || k == kNoLink) {
            simple = false;
            break;
        }
        visited.set(f);
        f = across(f, k);
    }
    f = b;
    // Retraces the same steps and stops at the first face whose bit is clear: s, the face that
    // repeated (reset earlier in this loop), or the one without a mark.
    for (std::uint32_t p = 0; f != s && visited.test(f); p ^= 1u) {
        visited.reset(f);
        f = across(f, markOf(links.items[f], p));
    }
    return simple;
}

// Even steps of the path cross unlinked edges, odd steps linked ones:
// unlinking the odd ones first frees the slots the even ones then take.
void FaceSequencer::flipPath(std::uint32_t b, std::uint32_t s)
{
    // The path has an odd number of edges, as it both starts and ends with an unlinked one. For b
    // - c - a - s, the first pass unlinks c - a and the second links b - c and a - s: one link
    // becomes two, and c and a still have as many as before. Both passes can follow the same
    // marks, since changing links leaves the mark bits alone.
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
        std::uint32_t f = b;
        for (std::uint32_t step = 0; f != s; ++step) {
            const std::uint32_t p = step & 1u;
            const std::uint32_t k = markOf(links.items[f], p);
            const CornerId t = core->twin(CornerId::of(f, k));
            if (pass == 0 && p == 1) {
                removeLink(links.items[f], k);
                removeLink(links.items[t.face()], t.k());
            } else if (pass == 1 && p == 0) {
                addLink(links.items[f], k);
                addLink(links.items[t.face()], t.k());
            }
            f = t.face();
        }
    }
}

// The marked faces form a connected region around s: flood it, clearing
// marks, so that no search pays for a sweep over all faces.
void FaceSequencer::clearSearchMarks(std::uint32_t s)
{
    flood_.count = 0;
    links.items[s] |= 0xF0;
    if (!flood_.pushBack(s))
        return;
    for (std::uint32_t head = 0; head < flood_.count; ++head) {
        const std::uint32_t f = flood_.items[head];
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t b = across(f, k);
            // A byte of 0xF0 or more has both marks empty, so the flood stops at faces the search
            // did not reach or that are already cleared.
            if (b == kNone || links.items[b] >= 0xF0)
                continue;
            links.items[b] |= 0xF0;
            if (!flood_.pushBack(b)) {
                // Out of memory: clear the rest the slow way.
                for (std::uint8_t& byte : links)
                    byte |= 0xF0;
                return;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Sequences

bool FaceSequencer::collectSequences(bool withEnds)
{
    // Works on whatever links are present and gives each live face the number of its path or
    // cycle; dead slots keep kNone. A face without links is a sequence of length 1 with itself as
    // both ends.
    const std::uint32_t F = core->faceSlotCount;
    beginTask(progress, makeTag("StAs"), "Analyzing face neighbors", F);
    sequenceLength.count = 0;
    sequenceEnds.count = 0;
    faceSequence.count = 0;
    if (!visited.assign(F, false) || !faceSequence.resizeFill(F, kNone))
        return false;
    const ProgressReporter report(progress);
    for (std::uint32_t i = 0; i < F; ++i) {
        if ((i & 0xFFFu) == 0)
            report.setValue(i + 1);
        if (faceSequence.items[i] != kNone || !core->isFaceLive(i))
            continue;
        const std::uint32_t n = sequenceLength.count;
        faceSequence.items[i] = n;
        if (!sequenceLength.pushBack(1) || (withEnds && !sequenceEnds.pushBack({i, i})))
            return false;
        const std::uint8_t bi = links.items[i];
        if (hasNoLink(bi))
            continue;
        // Forward along link 0 until a path end, or back at i (a cycle).
        std::uint32_t counted = 0;
        std::uint32_t endA = kNone;
        std::uint32_t prev = i;
        std::uint32_t d = across(i, link0(bi));
        // In a cycle this comes back to i, which is already numbered, and leaves endA at kNone. On
        // a path it stops at the face with a free slot.
        while (faceSequence.items[d] == kNone) {
            faceSequence.items[d] = n;
            ++counted;
            const std::uint8_t bd = links.items[d];
            if (hasFreeSlot(bd)) {
                endA = d;
                break;
            }
            // Which slot points onward depends on the order the links were made in, so the one
            // leading back is recognised by its face.
            std::uint32_t next = across(d, link0(bd));
            if (next == prev)
                next = across(d, link1(bd));
            prev = d;
            d = next;
        }
        std::uint32_t length = counted + 1;
        std::uint32_t endB = i;
        // The other side of i. For a path with i in the middle of five faces, counted is 2, length
        // starts at 3 and this adds 2. In a cycle all faces are numbered by now, so it adds 0.
        if (!hasFreeSlot(bi))
            length += labelSequence(across(i, link1(bi)), i, kNone, endB);
        sequenceLength.items[n] = length;
        // A second end of kNone is what marks a cycle for both walks.
        if (withEnds)
            sequenceEnds.items[n] = endA == kNone ? SequenceEnds{i, kNone} : SequenceEnds{endA, endB};
    }
    return true;
}

std::uint32_t FaceSequencer::labelSequence(std::uint32_t f, std::uint32_t from, std::uint32_t value, std::uint32_t& end)
{
    // Gives the faces from f onward, away from `from`, the number that `from` has, as long as they
    // still hold `value`. `end` becomes the path's last face, or kNone when the walk runs into a
    // face with another number.
    const std::uint32_t id = faceSequence.items[from];
    std::uint32_t count = 0;
    while (faceSequence.items[f] == value) {
        faceSequence.items[f] = id;
        ++count;
        const std::uint8_t b = links.items[f];
        if (hasFreeSlot(b)) {
            end = f;
            return count;
        }
        std::uint32_t next = across(f, link0(b));
        if (next == from)
            next = across(f, link1(b));
        from = f;
        f = next;
    }
    end = kNone;
    return count;
}

// ---------------------------------------------------------------------------
// Walks

// Whatever a walk left out (only after a broken invariant) goes at the end
// in slot order, so that the order is always a permutation of the faces.
bool FaceSequencer::finishOrder(PooledArray<std::uint32_t>& order, std::uint32_t position)
{
    // A result of false means that fewer faces were written than the mesh counts, and order is
    // then cut to those written.
    for (std::uint32_t f = 0; f < core->faceSlotCount && position < order.count; ++f) {
        if (core->isFaceLive(f) && !visited.test(f))
            order.items[position++] = f;
    }
    order.count = position;
    visited.clear();
    return position == core->faceCount;
}

bool FaceSequencer::buildStripOrder(PooledArray<std::uint32_t>& order)
{
    // Writes each sequence whole, in the order of their numbers. Needs sequenceEnds, so
    // collectSequences must have run with withEnds set.
    const std::uint32_t S = sequenceLength.count;
    order.count = 0;
    if (!order.resizeFill(core->faceCount, kNone) || !visited.assign(core->faceSlotCount, false))
        return false;
    beginTask(progress, makeTag("StOf"), "Building face sequences", S);
    const ProgressReporter report(progress);
    std::uint32_t position = 0;
    for (std::uint32_t n = 0; n < S; ++n) {
        if ((n & 0xFFFu) == 0)
            report.setValue(n + 1);
        std::uint32_t f = sequenceEnds.items[n].first;
        // A cycle is left through link 0 of its first face.
        std::uint32_t prev = sequenceEnds.items[n].second == kNone ? across(f, link1(links.items[f])) : kNone;
        while (position < order.count) {
            order.items[position++] = f;
            visited.set(f);
            const std::uint8_t b = links.items[f];
            std::uint32_t next = kNone;
            if (hasFreeSlot(b)) {
                // Only the start of a path has prev at kNone, so the far end, also with one link,
                // finds no next and finishes the sequence.
                if (!hasNoLink(b) && prev == kNone)
                    next = across(f, link0(b));
            } else {
                next = across(f, link0(b));
                if (next == prev)
                    next = across(f, link1(b));
            }
            if (next == kNone || visited.test(next))
                break;
            prev = f;
            f = next;
        }
    }
    return finishOrder(order, position);
}

// The continuation of the default walk at f: next face, the corner g on
// the edge to it, and o, the corner across f's free (side) edge.
void FaceSequencer::chooseContinuation(std::uint32_t f, std::uint32_t prev, std::uint32_t& next, CornerId& g,
                                       CornerId& o) const
{
    // g is written only when next is found, so callers must test next first. For a face with two
    // links the side edge is the one left over: links 0 and 2 give 3 - 0 - 2 = 1. With fewer
    // links, o is the first unlinked edge that has a neighbour, or none.
    const std::uint8_t b = links.items[f];
    next = kNone;
    o = CornerId::none();
    if (!hasFreeSlot(b)) {
        const std::uint32_t k0 = link0(b), k1 = link1(b);
        const std::uint32_t u = across(f, k0);
        next = u != prev ? u : across(f, k1);
        g = CornerId::of(f, u != prev ? k0 : k1);
        o = core->twin(CornerId::of(f, 3 - k0 - k1));
    } else if (!hasNoLink(b)) {
        const CornerId c0 = CornerId::of(f, link0(b));
        if (prev == kNone) {  // the start of a path; at its end there is no next
            next = across(f, link0(b));
            g = c0;
        }
        o = core->twin(c0.next());
        if (o.isNone())
            o = core->twin(c0.prev());
    } else {
        for (std::uint32_t k = 0; k < 3 && o.isNone(); ++k)
            o = core->twin(CornerId::of(f, k));
    }
}

bool FaceSequencer::buildFaceSequences(PooledArray<std::uint32_t>& order)
{
    const std::uint32_t S = sequenceLength.count;
    PooledArray<std::uint8_t> done;
    order.count = 0;
    if (!order.resizeFill(core->faceCount, kNone) || !visited.assign(core->faceSlotCount, false) ||
        !done.resizeFill(S, 0))
        return false;
    beginTask(progress, makeTag("StOb"), "Building face sequences", S);
    const ProgressReporter report(progress);
    stack_.count = 0;
    std::uint32_t position = 0;
    for (std::uint32_t n = 0; n < S; ++n) {
        if ((n & 0xFFFu) == 0)
            report.setValue(n + 1);
        if (done.items[n])
            continue;
        done.items[n] = 1;
        std::uint32_t f = sequenceEnds.items[n].first;
        std::uint32_t prev = sequenceEnds.items[n].second == kNone ? across(f, link1(links.items[f])) : kNone;
        // Detours go into cycles only, and a cycle's walk ends at a written face rather than at
        // kNone, so that is where a saved walk is taken up again.
        while (f != kNone && position < order.count) {
            // Back at a written face: resume an interrupted walk, if any.
            while (f != kNone && visited.test(f)) {
                if (stack_.count == 0) {
                    f = kNone;
                } else {
                    f = stack_.back().face;
                    prev = stack_.back().prev;
                    stack_.popBack();
                }
            }
            if (f == kNone)
                break;
            order.items[position++] = f;
            visited.set(f);
            std::uint32_t next = kNone;
            CornerId g, o;
            chooseContinuation(f, prev, next, g, o);
            // Detour into a cycle not yet written that touches f's side edge:
            // it is written from c's neighbour b round to c.
            const std::uint32_t c = o.valid() ? o.face() : kNone;
            const std::uint32_t m = c != kNone ? faceSequence.items[c] : kNone;
            // m is another sequence than f's, whose done flag is already set. So the edge between
            // c and f is no link, and c's other two edges are its two links: either one leads into
            // the cycle.
            if (m != kNone && !done.items[m] && sequenceEnds.items[m].second == kNone) {
                done.items[m] = 1;
                std::uint32_t bFace = kNone;
                if (next != kNone) {
                    const CornerId w = core->vertex(core->twin(o)) == core->vertex(g.next()) ? o.next() : o.prev();
                    bFace = across(c, w.k());
                }
                if (bFace == kNone)
                    bFace = across(c, link0(links.items[c]));
                // The interrupted walk is saved with f as the face it came from, so that it goes
                // on in the same direction. Detours can nest, and the stack resumes the innermost
                // first.
                if (next != kNone && !visited.test(next) && !stack_.pushBack({next, f}))
                    return false;
                // Coming from c, the walk turns away from it at b, so c is written last, and c
                // touches f.
                prev = c;
                f = bFace;
                continue;
            }
            prev = f;
            f = next;
        }
    }
    stack_.clear();
    return finishOrder(order, position);
}

void FaceSequencer::release()
{
    links.clear();
    faceSequence.clear();
    sequenceLength.clear();
    visited.clear();
    sequenceEnds.clear();
    queue_.clear();
    flood_.clear();
    stack_.clear();
}

// ---------------------------------------------------------------------------
// Strips from connectivity, the mesh entry, the current-order getter

void StripSet::linkConsecutiveFaces()
{
    // Links faces that are neighbours both in slot order and in the mesh, without any search. If 4
    // and 5 share an edge, and 5 and 6, but 6 and 7 do not, then 4, 5, 6 form a path that ends
    // there. The old sequences are dropped, since they no longer match the links.
    FaceSequencer& s = sequencer;
    s.faceSequence.count = 0;
    s.sequenceLength.count = 0;
    s.sequenceEnds.count = 0;
    s.visited.clear();
    const std::uint32_t F = s.core->faceSlotCount;
    s.links.count = 0;
    if (!s.links.resizeFill(F, 0xFF))
        return;
    // Written as i + 1 < F because F - 1 would wrap round for a mesh without face slots.
    for (std::uint32_t i = 0; i + 1 < F; ++i) {
        if (!s.core->isFaceLive(i))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId t = s.core->twin(CornerId::of(i, k));
            if (t.isNone() || t.face() != i + 1)
                continue;
            if (hasFreeSlot(s.links.items[i]) && hasFreeSlot(s.links.items[i + 1])) {
                addLink(s.links.items[i], k);
                addLink(s.links.items[i + 1], t.k());
            }
            // One link per pair, even when the two faces share more than one edge.
            break;
        }
    }
}

bool orderMeshFaces(MeshCore& core, bool strips, ProgressRecord* progress, std::uint32_t depthLimit)
{
    // Reuses the mesh's face order object if there is one, so a new run replaces the old order in
    // place.
    AttributeObjectHandle h;
    if (!core.attributes.find(h, tags::FaceOrder) && !core.attributes.addObject<FaceOrder>(h, tags::FaceOrder))
        return false;
    FaceOrder& fo = *h.get<FaceOrder>();
    fo.order.count = 0;
    FaceSequencer seq;
    seq.core = &core;
    seq.progress = progress;
    seq.depthLimit = depthLimit;
    // The ends are asked for because both walks start from them.
    bool ok = seq.analyzeFaces() && seq.collectSequences(true);
    if (ok)
        ok = strips ? seq.buildStripOrder(fo.order) : seq.buildFaceSequences(fo.order);
    seq.release();
    if (!ok)
        fo.order.count = 0;  // never current: the writers keep slot order
    fo.faceSlotStamp = core.faceSlotCounter;
    return ok;
}

const FaceOrder* currentFaceOrder(MeshCore& core, AttributeObjectHandle& h)
{
    if (!core.attributes.find(h, tags::FaceOrder))
        return nullptr;
    const FaceOrder* fo = h.get<FaceOrder>();
    if (fo->isCurrentFor(core))
        return fo;
    // A stale order gives up the handle too, so the caller is not left holding an object it must
    // not use.
    h.release();
    return nullptr;
}
