/*
 * Keeps the vertex and face-set locks of one mesh and answers queries about them. The facade holds
 * handles only: bind attaches to what the mesh already has, and the first change creates whatever
 * is missing. Single locks live in a byte per vertex, face-set locks and the sorted list of locked
 * vertices in the summary object. lockedVertexCount builds that list and sets summaryValid; a
 * later lockVertex or bind clears the flag, and the list getters then give 0 or null until the
 * next count.
 */
#include "engine/VertexLocksImpl.h"

#include "model/DuplicateRings.h"
#include "model/FaceSet.h"

VertexLockFacadeImpl::~VertexLockFacadeImpl()
{
    locks.release();
    summary.release();
}

void VertexLockFacadeImpl::bind(MeshCore* c)
{
    locks.release();
    summary.release();
    // A summary found on the new mesh may hold a list from an earlier count, so it is not believed
    // until lockedVertexCount has run again.
    summaryValid = 0;
    core = c;
    if (core == nullptr)
        return;
    core->vertexChannels.findChannel(locks, tags::VertexLocks);
    core->attributes.find(summary, tags::VertexLockSummary);
}

bool VertexLockFacadeImpl::bindLocks()
{
    if (core == nullptr)
        return false;
    if (locks.isBound())
        return true;
    // The search comes first so that an existing channel keeps its bytes; only a mesh without one
    // gets a new channel of zeros.
    return core->vertexChannels.findChannel(locks, tags::VertexLocks) ||
           core->vertexChannels.addByteChannelWithDefault(locks, tags::VertexLocks, 0);
}

bool VertexLockFacadeImpl::bindSummary()
{
    if (core == nullptr)
        return false;
    if (summary.isSet())
        return true;
    return core->attributes.find(summary, tags::VertexLockSummary) ||
           core->attributes.addObject<LockSummary>(summary, tags::VertexLockSummary);
}

bool VertexLockFacadeImpl::lockVertex(std::uint32_t vertex, bool toggle)
{
    if (core == nullptr || vertex >= core->vertexCount)
        return false;
    // After a history exists, a lock change is recorded as bit 2 so that the
    // next hierarchy build can apply it as a toggle.
    const std::uint8_t bit = core->attributes.contains(tags::History) ? LockChangedAfterHistory : LockLocked;
    if (!bindLocks())
        return false;
    std::uint8_t* bytes = locks.get<std::uint8_t>();
    // With a history, toggling byte 1 gives 3 and toggling again gives 1; without toggle a
    // repeated call leaves 3.
    const std::uint8_t byte = toggle ? std::uint8_t(bytes[vertex] ^ bit) : std::uint8_t(bytes[vertex] | bit);
    bytes[vertex] = byte;
    summaryValid = 0;
    // Copies take the whole byte, not just the changed bit, so the ring ends in one state even if
    // its bytes differed. The step limit ends a walk that does not come back to the vertex.
    if (const std::uint32_t* dup = duplicateRingData(*core)) {
        std::uint32_t steps = 0;
        for (std::uint32_t m = dup[vertex]; m != vertex && m != kNoIndex && steps < core->vertexCount;
             m = dup[m], ++steps)
            bytes[m] = byte;
    }
    return true;
}

bool VertexLockFacadeImpl::isVertexLocked(std::uint32_t vertex) const
{
    // A pending change counts too: byte 3 still reads as locked, although the next hierarchy build
    // turns it into 0.
    return core && locks.isBound() && vertex < core->vertexCount && locks.get<std::uint8_t>()[vertex] != 0;
}

bool VertexLockFacadeImpl::createVertexLocks()
{
    if (core == nullptr || locks.isBound())
        return false;
    if (core->vertexChannels.findChannel(locks, tags::VertexLocks))
        return false;
    return core->vertexChannels.addByteChannelWithDefault(locks, tags::VertexLocks, 0);
}

bool VertexLockFacadeImpl::hasVertexLocks() const { return core && locks.isBound(); }

std::uint8_t* VertexLockFacadeImpl::lockBytes() { return hasVertexLocks() ? locks.get<std::uint8_t>() : nullptr; }

const std::uint8_t* VertexLockFacadeImpl::lockBytes() const
{
    return hasVertexLocks() ? locks.get<std::uint8_t>() : nullptr;
}

bool VertexLockFacadeImpl::lockFaceSet(std::uint32_t faceSet, bool locked)
{
    if (core == nullptr || core->faceSets == nullptr || faceSet >= core->faceSets->count())
        return false;
    if (!bindSummary())
        return false;
    LockSummary* s = summaryObject();
    if (!s->faceSetLocks.resizeFill(core->faceSets->count(), std::uint8_t(0)))
        return false;
    std::uint8_t& entry = s->faceSetLocks.items[faceSet];
    // An unchanged value returns before the counter moves. Vertex bytes are not touched here, so
    // summaryValid stays as it is.
    if ((entry != 0) == locked)
        return false;
    entry = locked ? 1 : 0;
    if (locked)
        ++s->lockedFaceSetCount;
    else
        --s->lockedFaceSetCount;
    return true;
}

bool VertexLockFacadeImpl::isFaceSetLocked(std::uint32_t faceSet) const
{
    if (core == nullptr || core->faceSets == nullptr || !summary.isSet())
        return false;
    const LockSummary* s = summaryObject();
    // The bound is the stored array's own count, since a summary made by lockedVertexCount alone
    // has no face-set entries yet.
    return faceSet < s->faceSetLocks.count && s->faceSetLocks.items[faceSet] != 0;
}

bool VertexLockFacadeImpl::hasFaceSetLocks() const { return summary.isSet(); }

std::uint32_t VertexLockFacadeImpl::lockedVertexCount()
{
    if (!hasVertexLocks())
        return 0;
    if (summaryValid && summary.isSet())
        return summaryObject()->lockedList.count;
    if (!bindSummary())
        return 0;
    LockSummary* s = summaryObject();
    const std::uint8_t* bytes = locks.get<std::uint8_t>();
    const std::uint32_t n = core->vertexCount;
    std::uint32_t counts[4] = {0, 0, 0, 0};
    for (std::uint32_t v = 0; v < n; ++v) {
        // The range test also keeps the byte a valid index into the four counters; bytes with bit
        // 4 are left out.
        if (bytes[v] >= 1 && bytes[v] <= 3)
            ++counts[bytes[v]];
    }
    const std::uint32_t total = counts[1] + counts[2] + counts[3];
    s->lockedList.count = 0;
    // On failure summaryValid is still 0, so the next call counts again.
    if (!s->lockedList.reserve(total))
        return 0;
    // One pass with a cursor per part keeps each part in index order.
    std::uint32_t cursor[4] = {0, 0, counts[1], counts[1] + counts[2]};
    // Bytes 3, 1, 0, 2, 1 give counts 2, 1, 1 and starting cursors 0, 2, 3, so the list becomes 1,
    // 4, 3, 0.
    for (std::uint32_t v = 0; v < n; ++v) {
        if (bytes[v] >= 1 && bytes[v] <= 3)
            s->lockedList.items[cursor[bytes[v]]++] = v;
    }
    s->lockedList.count = total;
    s->lockedCount1 = counts[1];
    s->lockedCount2 = counts[2];
    s->lockedCount3 = counts[3];
    // Code that changes lock bytes directly must clear this flag, or the old list is returned.
    summaryValid = 1;
    return total;
}

namespace {

const LockSummary* validSummary(const VertexLockFacadeImpl& f)
{
    return (f.summary.isSet() && f.summaryValid) ? f.summaryObject() : nullptr;
}

}  // namespace

std::uint32_t VertexLockFacadeImpl::lockedListSize() const
{
    const LockSummary* s = validSummary(*this);
    return s ? s->lockedList.count : 0;
}

std::uint32_t VertexLockFacadeImpl::lockedCount1() const
{
    const LockSummary* s = validSummary(*this);
    return s ? s->lockedCount1 : 0;
}

std::uint32_t VertexLockFacadeImpl::lockedCount2() const
{
    const LockSummary* s = validSummary(*this);
    return s ? s->lockedCount2 : 0;
}

std::uint32_t VertexLockFacadeImpl::lockedCount3() const
{
    const LockSummary* s = validSummary(*this);
    return s ? s->lockedCount3 : 0;
}

const std::uint32_t* VertexLockFacadeImpl::lockedVertices() const
{
    const LockSummary* s = validSummary(*this);
    return s ? s->lockedList.items : nullptr;
}

const std::uint32_t* VertexLockFacadeImpl::lockedVertices2() const
{
    const LockSummary* s = validSummary(*this);
    // With no byte-2 vertices this points at the start of the next part, so read it only up to
    // lockedCount2.
    return (s && s->lockedList.items) ? s->lockedList.items + s->lockedCount1 : nullptr;
}

const std::uint32_t* VertexLockFacadeImpl::lockedVertices3() const
{
    const LockSummary* s = validSummary(*this);
    return (s && s->lockedList.items) ? s->lockedList.items + s->lockedCount1 + s->lockedCount2 : nullptr;
}
