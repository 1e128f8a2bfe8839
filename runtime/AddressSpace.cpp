#include "runtime/AddressSpace.h"

#include "platform/Platform.h"

#include <atomic>

namespace {

std::atomic<std::int64_t> g_reserved{0};
std::atomic<std::int64_t> g_committed{0};
std::atomic<std::int64_t> g_reservations{0};
std::atomic<int> g_failReserves{0};
std::atomic<int> g_failCommits{0};
std::atomic<std::int64_t> g_peakCommitted{0};

bool takeInjectedFailure(std::atomic<int>& counter)
{
    int n = counter.load(std::memory_order_relaxed);
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void noteCommitted(std::size_t bytes)
{
    const std::int64_t now =
        g_committed.fetch_add(std::int64_t(bytes), std::memory_order_relaxed) + std::int64_t(bytes);
    if (now > g_peakCommitted.load(std::memory_order_relaxed))
        g_peakCommitted.store(now, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Kept huge-block ranges (under the allocator lock)

struct KeptRange {
    std::uintptr_t base;
    std::size_t reserved;
    std::size_t committed;  // the committed prefix
};

// In the order they were kept; the oldest go first when room is needed.
constexpr std::size_t kMaxKept = 32;
KeptRange g_kept[kMaxKept];
std::size_t g_keptCount = 0;
std::int64_t g_spareBytes = 0;

void forgetKept(std::size_t i)
{
    for (std::size_t j = i + 1; j < g_keptCount; ++j)
        g_kept[j - 1] = g_kept[j];
    --g_keptCount;
}

void releaseKept(std::size_t i)
{
    plat::release(reinterpret_cast<void*>(g_kept[i].base), g_kept[i].reserved);
    g_spareBytes -= std::int64_t(g_kept[i].committed);
    forgetKept(i);
}

// Releases the oldest kept ranges until committed + spare + incoming fits
// under the peak and the spare bytes under max(committed, kSpareFloor).
void limitKept(std::size_t incoming)
{
    while (g_keptCount != 0) {
        const std::int64_t committed = g_committed.load(std::memory_order_relaxed);
        const std::int64_t peak = g_peakCommitted.load(std::memory_order_relaxed);
        const std::int64_t cap = committed > std::int64_t(kSpareFloor) ? committed : std::int64_t(kSpareFloor);
        if (committed + g_spareBytes + std::int64_t(incoming) <= peak && g_spareBytes <= cap)
            return;
        releaseKept(0);
    }
}

}  // namespace

void* reserveSegment(std::size_t bytes, std::size_t alignment)
{
    if (bytes == 0 || takeInjectedFailure(g_failReserves))
        return nullptr;
    if (alignment < kRegionSize)
        alignment = kRegionSize;
    const auto aligned = [alignment](const void* q) {
        return (reinterpret_cast<std::uintptr_t>(q) & (alignment - 1)) == 0;
    };
    // The OS hands out page-aligned ranges; most of the time a plain request
    // is not 1 MB aligned. Try it once (cheap when it happens to align), and
    // otherwise over-reserve by the alignment and trim, which cannot race
    // with other mappings the way "release, then reserve at the rounded
    // address" can.
    void* p = plat::reserve(bytes);
    if (p == nullptr)
        return nullptr;
    if (!aligned(p)) {
        plat::release(p, bytes);
        p = plat::reserveAligned(bytes, alignment);
        if (p == nullptr || !aligned(p)) {
            if (p != nullptr)
                plat::release(p, bytes);
            return nullptr;
        }
    }
    g_reserved.fetch_add(std::int64_t(bytes), std::memory_order_relaxed);
    g_reservations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

bool commitRange(void* address, std::size_t bytes)
{
    if (bytes == 0)
        return true;
    if (takeInjectedFailure(g_failCommits))
        return false;
    limitKept(bytes);
    if (!plat::commit(address, bytes))
        return false;
    noteCommitted(bytes);
    return true;
}

void decommitRange(void* address, std::size_t bytes)
{
    if (bytes == 0)
        return;
    plat::decommit(address, bytes);
    g_committed.fetch_sub(std::int64_t(bytes), std::memory_order_relaxed);
}

void releaseRange(void* address, std::size_t bytes, std::size_t committedBytes)
{
    if (address == nullptr || bytes == 0)
        return;
    plat::release(address, bytes);
    g_committed.fetch_sub(std::int64_t(committedBytes), std::memory_order_relaxed);
    g_reserved.fetch_sub(std::int64_t(bytes), std::memory_order_relaxed);
    g_reservations.fetch_sub(1, std::memory_order_relaxed);
}

// Huge blocks of 4 MB and more start on a 2 MB boundary, so that the huge
// pages the platform asks for cover all of them.
std::size_t hugeRangeAlignment(std::size_t reserveBytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    return reserveBytes >= 2 * kHugePage ? kHugePage : kRegionSize;
}

void* acquireHugeRange(std::size_t reserveBytes, std::size_t* backed)
{
    *backed = 0;
    if (reserveBytes == 0)
        return nullptr;
    if (g_failReserves.load(std::memory_order_relaxed) > 0 || g_failCommits.load(std::memory_order_relaxed) > 0 ||
        g_keptCount == 0)
        return reserveSegment(reserveBytes, hugeRangeAlignment(reserveBytes));
    // The kept range that brings the most committed pages into the block;
    // among equals one that fits, the smallest. One that is too small is
    // extended when the address space after it is free.
    const auto pages = [reserveBytes](const KeptRange& k) {
        return k.committed < reserveBytes ? k.committed : reserveBytes;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < g_keptCount; ++i) {
        const KeptRange& a = g_kept[i];
        const KeptRange& b = g_kept[best];
        const bool fitsA = a.reserved >= reserveBytes, fitsB = b.reserved >= reserveBytes;
        if (pages(a) != pages(b) ? pages(a) > pages(b) : fitsA != fitsB ? fitsA : a.reserved < b.reserved)
            best = i;
    }
    KeptRange k = g_kept[best];
    if (k.reserved < reserveBytes) {
        if (plat::reserveAt(reinterpret_cast<void*>(k.base + k.reserved), reserveBytes - k.reserved) == nullptr)
            return reserveSegment(reserveBytes, hugeRangeAlignment(reserveBytes));
        k.reserved = reserveBytes;
    }
    forgetKept(best);
    g_spareBytes -= std::int64_t(k.committed);
    if (k.reserved > reserveBytes) {
        // The rest stays kept, with whatever committed pages lie in it.
        const std::size_t restCommitted = k.committed > reserveBytes ? k.committed - reserveBytes : 0;
        g_kept[g_keptCount++] = {k.base + reserveBytes, k.reserved - reserveBytes, restCommitted};
        g_spareBytes += std::int64_t(restCommitted);
        k.committed -= restCommitted;
    }
    g_reserved.fetch_add(std::int64_t(reserveBytes), std::memory_order_relaxed);
    g_reservations.fetch_add(1, std::memory_order_relaxed);
    noteCommitted(k.committed);
    *backed = k.committed;
    return reinterpret_cast<void*>(k.base);
}

void retireHugeRange(void* address, std::size_t reservedBytes, std::size_t committedBytes)
{
    if (address == nullptr || reservedBytes == 0)
        return;
    // A range with few committed pages saves little; release it.
    if (committedBytes < kRegionSize) {
        releaseRange(address, reservedBytes, committedBytes);
        return;
    }
    g_committed.fetch_sub(std::int64_t(committedBytes), std::memory_order_relaxed);
    g_reserved.fetch_sub(std::int64_t(reservedBytes), std::memory_order_relaxed);
    g_reservations.fetch_sub(1, std::memory_order_relaxed);
    KeptRange range = {reinterpret_cast<std::uintptr_t>(address), reservedBytes, committedBytes};
    g_spareBytes += std::int64_t(committedBytes);
    // A block cut from a kept range meets the rest of it again: one range,
    // when the first of the two is committed throughout.
    for (std::size_t i = 0; i < g_keptCount;) {
        const KeptRange& k = g_kept[i];
        if (k.base == range.base + range.reserved && range.committed == range.reserved) {
            range = {range.base, range.reserved + k.reserved, range.committed + k.committed};
        } else if (k.base + k.reserved == range.base && k.committed == k.reserved) {
            range = {k.base, k.reserved + range.reserved, k.committed + range.committed};
        } else {
            ++i;
            continue;
        }
        forgetKept(i);
        i = 0;
    }
    if (g_keptCount == kMaxKept)
        releaseKept(0);
    g_kept[g_keptCount++] = range;
    limitKept(0);
}

void releaseSpareRanges()
{
    while (g_keptCount != 0)
        releaseKept(0);
}

AddressSpaceTotals addressSpaceTotals()
{
    AddressSpaceTotals t;
    t.reservedBytes = g_reserved.load(std::memory_order_relaxed);
    t.committedBytes = g_committed.load(std::memory_order_relaxed);
    t.reservations = g_reservations.load(std::memory_order_relaxed);
    t.spareBytes = g_spareBytes;
    t.peakCommittedBytes = g_peakCommitted.load(std::memory_order_relaxed);
    return t;
}

void resetPeakCommitted()
{
    g_peakCommitted.store(g_committed.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void failNextReservations(int n) { g_failReserves.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
void failNextCommits(int n) { g_failCommits.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
