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

constexpr std::size_t kPageBytes = 4096;          // allocator page
constexpr std::size_t kRegionSize = 0x100000;     // 1 MB region
constexpr std::uintptr_t kRegionMask = kRegionSize - 1;

constexpr std::size_t roundUpToPage(std::size_t bytes)
{
    return (bytes + kPageBytes - 1) & ~(kPageBytes - 1);
}
constexpr std::size_t roundUpToRegion(std::size_t bytes)
{
    return (bytes + kRegionSize - 1) & ~(kRegionSize - 1);
}

// Reserves (does not commit) bytes of read-write address space aligned to
// 1 MB. Null when the address space is exhausted (or a failure is injected).
void* reserveSegment(std::size_t bytes);
// Commits [address, address + bytes); false on failure.
bool commitRange(void* address, std::size_t bytes);
// Decommits [address, address + bytes); the result of the OS call is ignored.
void decommitRange(void* address, std::size_t bytes);
// Releases a whole reservation made by reserveSegment; committedBytes is how
// much of it is still committed (only for the totals).
void releaseRange(void* address, std::size_t bytes, std::size_t committedBytes = 0);

// Totals kept by the calls above (read under the allocator lock for a
// consistent view; tests read them as deltas).
struct AddressSpaceTotals {
    std::int64_t reservedBytes = 0;
    std::int64_t committedBytes = 0;
    std::int64_t reservations = 0;
};
AddressSpaceTotals addressSpaceTotals();

// Fault injection for tests: the next n reservations (or commits) fail.
// n = 0 ends the injection.
void failNextReservations(int n);
void failNextCommits(int n);
