#include "runtime/AddressSpace.h"

#include "platform/Platform.h"

#include <atomic>

namespace {

std::atomic<std::int64_t> g_reserved{0};
std::atomic<std::int64_t> g_committed{0};
std::atomic<std::int64_t> g_reservations{0};
std::atomic<int> g_failReserves{0};
std::atomic<int> g_failCommits{0};

bool takeInjectedFailure(std::atomic<int>& counter)
{
    int n = counter.load(std::memory_order_relaxed);
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

bool isRegionAligned(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & kRegionMask) == 0;
}

}  // namespace

void* reserveSegment(std::size_t bytes)
{
    if (bytes == 0 || takeInjectedFailure(g_failReserves)) return nullptr;
    // The OS hands out page-aligned ranges; most of the time a plain request
    // is not 1 MB aligned. Try it once (cheap when it happens to align), and
    // otherwise over-reserve by 1 MB and trim, which cannot race with other
    // mappings the way "release, then reserve at the rounded address" can.
    void* p = plat::reserve(bytes);
    if (p == nullptr) return nullptr;
    if (!isRegionAligned(p)) {
        plat::release(p, bytes);
        p = plat::reserveAligned(bytes, kRegionSize);
        if (p == nullptr || !isRegionAligned(p)) {
            if (p != nullptr) plat::release(p, bytes);
            return nullptr;
        }
    }
    g_reserved.fetch_add(std::int64_t(bytes), std::memory_order_relaxed);
    g_reservations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

bool commitRange(void* address, std::size_t bytes)
{
    if (bytes == 0) return true;
    if (takeInjectedFailure(g_failCommits)) return false;
    if (!plat::commit(address, bytes)) return false;
    g_committed.fetch_add(std::int64_t(bytes), std::memory_order_relaxed);
    return true;
}

void decommitRange(void* address, std::size_t bytes)
{
    if (bytes == 0) return;
    plat::decommit(address, bytes);
    g_committed.fetch_sub(std::int64_t(bytes), std::memory_order_relaxed);
}

void releaseRange(void* address, std::size_t bytes, std::size_t committedBytes)
{
    if (address == nullptr || bytes == 0) return;
    plat::release(address, bytes);
    g_committed.fetch_sub(std::int64_t(committedBytes), std::memory_order_relaxed);
    g_reserved.fetch_sub(std::int64_t(bytes), std::memory_order_relaxed);
    g_reservations.fetch_sub(1, std::memory_order_relaxed);
}

AddressSpaceTotals addressSpaceTotals()
{
    AddressSpaceTotals t;
    t.reservedBytes = g_reserved.load(std::memory_order_relaxed);
    t.committedBytes = g_committed.load(std::memory_order_relaxed);
    t.reservations = g_reservations.load(std::memory_order_relaxed);
    return t;
}

void failNextReservations(int n) { g_failReserves.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
void failNextCommits(int n) { g_failCommits.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
