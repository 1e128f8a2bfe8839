// The space map: owner of every 1 MB region the allocator holds.
//
// Blocks carry no header, so a block is freed by its address alone: the map
// gives the owner of the block's 1 MB region. An entry is 0 for a region the
// allocator does not own; otherwise its low two bits give the kind:
//   kind 0 (SpaceKind::Segment): the entry is the base of a MemorySegment of
//          fixed-block pages;
//   kind 1 (SpaceKind::Chunk): the rest points to a PageBlockChunk record;
//   kind 2 (SpaceKind::Huge): the rest points to a HugeBlock record.
// The first word of a chunk or huge record is the base of its region.
//
// The table has two levels: a static top table of 65536 leaf pointers
// (address bits 32..47) and leaves of 4096 entries (bits 20..31), each leaf a
// 32 KB block of the "SpaceMap" page-block pool, never freed.
//
// Registering runs as beginUpdate, queueEntry, endUpdate; the queue lets a
// flush that needs a new leaf (and so perhaps a new chunk, whose own entry must
// be registered too) finish that registration in the same pass instead of
// recursing. All calls require the allocator lock to be held.
//
// Usage (inside the allocator):
//     SpaceMap::beginUpdate();
//     SpaceMap::queueEntry(reinterpret_cast<std::uintptr_t>(record) | SpaceKind::Chunk);
//     SpaceMap::endUpdate();
#pragma once

#include <cstdint>

namespace SpaceKind {
constexpr std::uintptr_t Segment = 0;
constexpr std::uintptr_t Chunk = 1;
constexpr std::uintptr_t Huge = 2;
constexpr std::uintptr_t Mask = 3;
}  // namespace SpaceKind

namespace SpaceMap {

void beginUpdate();
void queueEntry(std::uintptr_t entry);
void endUpdate();
void flushQueue();
// beginUpdate, queueEntry, endUpdate in one call. Returns false when the
// entry could not be written because no leaf could be allocated (then the
// caller must give the region back). Inside a running flush the entry is only
// queued and the call returns true: the running flush writes it.
bool registerRegion(std::uintptr_t entry);
// Sets the entry of the region the given entry describes back to 0.
void clearEntry(std::uintptr_t entry);
// The entry of the region holding address, 0 when the allocator does not own
// it (no leaf yet, or an empty slot).
std::uintptr_t lookup(const void* address);

inline std::uintptr_t kindOf(std::uintptr_t entry) { return entry & SpaceKind::Mask; }
inline void* recordOf(std::uintptr_t entry) { return reinterpret_cast<void*>(entry & ~SpaceKind::Mask); }

}  // namespace SpaceMap
