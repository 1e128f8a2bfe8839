// Address-space reservation for the allocator, on top of the platform layer.
//
// All reservations of the allocator are 1 MB aligned, so that the owner of any
// block can be found from its address (the space map indexes 1 MB regions and
// a segment's page descriptors sit at the region's base). Every reservation,
// commit, decommit and release of the allocator goes through these calls, so
// that the committed totals can be watched and failures can be injected by the
// tests.
//
// Usage:
//     void* base = reserveSegment(kRegionSize);      // null when exhausted
//     if (base && commitRange(base, 8192)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kPageBytes = 4096;       // allocator page
constexpr std::size_t kRegionSize = 0x100000;  // 1 MB region
constexpr std::uintptr_t kRegionMask = kRegionSize - 1;

constexpr std::size_t roundUpToPage(std::size_t bytes) { return (bytes + kPageBytes - 1) & ~(kPageBytes - 1); }
constexpr std::size_t roundUpToRegion(std::size_t bytes) { return (bytes + kRegionSize - 1) & ~(kRegionSize - 1); }

// Reserves (does not commit) bytes of read-write address space aligned to
// alignment (1 MB, or a larger power of two). Null when the address space is
// exhausted (or a failure is injected).
void* reserveSegment(std::size_t bytes, std::size_t alignment = kRegionSize);
// Commits [address, address + bytes); false on failure.
bool commitRange(void* address, std::size_t bytes);
// Decommits [address, address + bytes); the result of the OS call is ignored.
void decommitRange(void* address, std::size_t bytes);
// Releases a whole reservation made by reserveSegment; committedBytes is how
// much of it is still committed (only for the totals).
void releaseRange(void* address, std::size_t bytes, std::size_t committedBytes = 0);

// Huge-block ranges, kept with their pages once freed.
//
// A fresh page costs a fault and the clearing of the page the first time it
// is touched (tens of microseconds on a virtual machine), and the big arrays
// of a mesh are made, filled, freed and made again pass after pass. So a
// freed huge block does not give its range back at once: retireHugeRange
// keeps it, committed pages and all, and acquireHugeRange hands a kept range
// to the next huge block that fits in it (or that it can be extended to)
// before it reserves fresh address space. A block made this way holds old
// data, not zeros, in the pages that were committed before: only huge
// blocks, whose users never read what they have not written, reuse ranges.
//
// Kept pages never raise the peak: the committed total plus the kept
// committed bytes ("spare" bytes) stays within the highest committed total
// so far (any commit first gives back as many kept ranges as it would exceed
// it by), and the spare bytes stay within the committed total or
// kSpareFloor, whichever is larger, so that they shrink once little is in
// use. Kept ranges are counted in none of the totals below but spareBytes.
// Call these under the allocator lock.
constexpr std::size_t kSpareFloor = std::size_t(64) << 20;

// A range of reserveBytes (a multiple of 1 MB) for a huge block, 1 MB
// aligned (2 MB from 4 MB on), counted as one reservation. *backed gets how
// many bytes at its start are committed already (the old pages of a kept
// range, now counted as committed; 0 for a fresh range), at most
// reserveBytes. Null when the address space is exhausted or a reservation
// failure is injected (kept ranges are not used while a commit failure is
// injected either, so that the commit the caller makes still fails).
void* acquireHugeRange(std::size_t reserveBytes, std::size_t* backed);
// Ends a huge block's range [address, address + reservedBytes) of which the
// first committedBytes are committed: the range is kept for reuse, or
// released when it holds too little.
void retireHugeRange(void* address, std::size_t reservedBytes, std::size_t committedBytes);
// Gives every kept range back.
void releaseSpareRanges();

// Totals kept by the calls above (read under the allocator lock for a
// consistent view; tests read them as deltas). peakCommittedBytes is the
// highest committedBytes since the start or the last resetPeakCommitted();
// spareBytes the committed bytes of the kept ranges.
struct AddressSpaceTotals {
    std::int64_t reservedBytes = 0;
    std::int64_t committedBytes = 0;
    std::int64_t reservations = 0;
    std::int64_t spareBytes = 0;
    std::int64_t peakCommittedBytes = 0;
};
AddressSpaceTotals addressSpaceTotals();
// Starts a new peak at the committed total of now (tests that measure how
// much one operation takes at most). Kept ranges then have to fit under the
// new peak.
void resetPeakCommitted();

// Fault injection for tests: the next n reservations (or commits) fail.
// n = 0 ends the injection.
void failNextReservations(int n);
void failNextCommits(int n);
