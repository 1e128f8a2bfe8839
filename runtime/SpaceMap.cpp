#include "runtime/SpaceMap.h"

#include "runtime/PageBlockPool.h"
#include "runtime/StaticPools.h"

#include <cassert>
#include <cstring>

namespace {

constexpr unsigned kTopEntries = 65536;                                    // address bits 32..47
constexpr unsigned kLeafEntries = 4096;                                    // address bits 20..31
constexpr std::size_t kLeafBytes = kLeafEntries * sizeof(std::uintptr_t);  // 32 KB
constexpr unsigned kQueueSlots = 16;

// Static storage, zero before any constructor runs.
std::uintptr_t* g_top[kTopEntries];
std::uintptr_t g_queue[kQueueSlots];
unsigned g_queueLength = 0;
int g_nesting = 0;

std::uintptr_t regionBaseOf(std::uintptr_t entry)
{
    if (SpaceMap::kindOf(entry) == SpaceKind::Segment)
        return entry;
    return *static_cast<const std::uintptr_t*>(SpaceMap::recordOf(entry));
}

unsigned topIndex(std::uintptr_t address) { return unsigned((address >> 32) & 0xFFFF); }
unsigned leafIndex(std::uintptr_t address) { return unsigned((address >> 20) & 0xFFF); }

// Makes the leaf for a top slot. Raising the nesting counter makes a chunk
// that the leaf pool creates meanwhile only queue its own entry, which the
// running flush then writes.
std::uintptr_t* makeLeaf()
{
    ++g_nesting;
    void* block = spaceMapPool().alloc(kLeafBytes);
    --g_nesting;
    if (block != nullptr)
        std::memset(block, 0, kLeafBytes);
    return static_cast<std::uintptr_t*>(block);
}

}  // namespace

namespace SpaceMap {

void beginUpdate() { ++g_nesting; }

void queueEntry(std::uintptr_t entry)
{
    // At most a region and the chunk of a new leaf are ever pending at once.
    assert(g_queueLength < kQueueSlots);
    if (g_queueLength < kQueueSlots)
        g_queue[g_queueLength++] = entry;
}

void endUpdate()
{
    assert(g_nesting > 0);
    if (--g_nesting == 0)
        flushQueue();
}

void flushQueue()
{
    // The length is re-read on every round: taking a leaf may queue the entry
    // of a new leaf-pool chunk, which this same pass then writes.
    for (unsigned i = 0; i < g_queueLength; ++i) {
        const std::uintptr_t entry = g_queue[i];
        g_queue[i] = 0;
        const std::uintptr_t base = regionBaseOf(entry);
        std::uintptr_t*& leaf = g_top[topIndex(base)];
        if (leaf == nullptr) {
            std::uintptr_t* made = makeLeaf();
            if (made == nullptr)
                continue;  // stays unregistered; registerRegion reports it
            // A nested registration may have installed this leaf meanwhile.
            if (leaf == nullptr)
                leaf = made;
        }
        leaf[leafIndex(base)] = entry;
    }
    g_queueLength = 0;
}

bool registerRegion(std::uintptr_t entry)
{
    beginUpdate();
    queueEntry(entry);
    endUpdate();
    if (g_nesting > 0)
        return true;
    return lookup(reinterpret_cast<const void*>(regionBaseOf(entry))) == entry;
}

void clearEntry(std::uintptr_t entry)
{
    const std::uintptr_t base = regionBaseOf(entry);
    std::uintptr_t* leaf = g_top[topIndex(base)];
    if (leaf != nullptr)
        leaf[leafIndex(base)] = 0;
}

std::uintptr_t lookup(const void* address)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t* leaf = g_top[topIndex(a)];
    return leaf == nullptr ? 0 : leaf[leafIndex(a)];
}

}  // namespace SpaceMap
