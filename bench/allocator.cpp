// Allocator benchmark: the pooled tiers against the general heap.
//
//   bench_allocator            (no arguments)
//
// Measures, for each case, nanoseconds per operation:
//   - fixed-block pool alloc+free of 64-byte objects (in batches, and one
//     object made and dropped repeatedly in an otherwise empty pool) against
//     operator new/delete;
//   - PooledArray<uint32_t> push back of 4 million values against
//     std::vector, with and without a size hint;
//   - RefString append of one character at a time against std::string.
#include "platform/Platform.h"
#include "runtime/FixedBlockPool.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Object64 {
    char bytes[64];
};

template <class F>
double nanosPerOp(std::size_t ops, F&& body)
{
    const std::int64_t start = plat::ticks();
    body();
    const std::int64_t end = plat::ticks();
    return plat::secondsBetween(start, end) * 1e9 / double(ops);
}

volatile std::uintptr_t g_sink = 0;

}  // namespace

int main()
{
    constexpr std::size_t kBatch = 10000;
    constexpr int kRounds = 200;
    std::vector<void*> slots(kBatch);

    FixedBlockPool& pool = staticPoolOf<Object64>();
    const double poolBatch = nanosPerOp(kBatch * kRounds, [&] {
        for (int r = 0; r < kRounds; ++r) {
            for (void*& s : slots)
                s = pool.alloc();
            for (void* s : slots)
                pool.free(s);
        }
    });
    const double heapBatch = nanosPerOp(kBatch * kRounds, [&] {
        for (int r = 0; r < kRounds; ++r) {
            for (void*& s : slots)
                s = new Object64;
            for (void* s : slots)
                delete static_cast<Object64*>(s);
        }
    });
    // One object made and dropped again and again: with no other block
    // alive, every cycle commits a page and gives it back.
    constexpr std::size_t kLifo = 2000;
    const double poolLifo = nanosPerOp(kLifo, [&] {
        for (std::size_t i = 0; i < kLifo; ++i) {
            void* p = pool.alloc();
            g_sink = g_sink + reinterpret_cast<std::uintptr_t>(p);
            pool.free(p);
        }
    });
    const double heapLifo = nanosPerOp(kLifo, [&] {
        for (std::size_t i = 0; i < kLifo; ++i) {
            auto* p = new Object64;
            g_sink = g_sink + reinterpret_cast<std::uintptr_t>(p);
            delete p;
        }
    });

    constexpr std::uint32_t kValues = 4000000;
    const double pooledPush = nanosPerOp(kValues, [&] {
        PooledArray<std::uint32_t> a;
        for (std::uint32_t i = 0; i < kValues; ++i) {
            if (!a.pushBack(i))
                std::abort();
        }
        g_sink = g_sink + a[kValues - 1];
    });
    const double pooledHinted = nanosPerOp(kValues, [&] {
        PooledArray<std::uint32_t> a;
        if (!a.reserve(0, kValues))
            std::abort();
        for (std::uint32_t i = 0; i < kValues; ++i) {
            if (!a.pushBack(i))
                std::abort();
        }
        g_sink = g_sink + a[kValues - 1];
    });
    const double vectorPush = nanosPerOp(kValues, [&] {
        std::vector<std::uint32_t> v;
        for (std::uint32_t i = 0; i < kValues; ++i)
            v.push_back(i);
        g_sink = g_sink + v[kValues - 1];
    });

    constexpr std::uint32_t kChars = 4000000;
    const double refAppend = nanosPerOp(kChars, [&] {
        RefString s;
        for (std::uint32_t i = 0; i < kChars; ++i) {
            if (!s.append(char('a' + i % 26)))
                std::abort();
        }
        g_sink = g_sink + s.length();
    });
    const double stdAppend = nanosPerOp(kChars, [&] {
        std::string s;
        for (std::uint32_t i = 0; i < kChars; ++i)
            s.push_back(char('a' + i % 26));
        g_sink = g_sink + s.size();
    });

    std::printf("%-44s %10s %10s\n", "case (ns per operation)", "pooled", "std");
    std::printf("%-44s %10.2f %10.2f\n", "64-byte objects, batches of 10000", poolBatch, heapBatch);
    std::printf("%-44s %10.2f %10.2f\n", "64-byte objects, alloc then free", poolLifo, heapLifo);
    std::printf("%-44s %10.2f %10.2f\n", "push back of 4M uint32", pooledPush, vectorPush);
    std::printf("%-44s %10.2f %10s\n", "push back of 4M uint32, size hint", pooledHinted, "-");
    std::printf("%-44s %10.2f %10.2f\n", "append 4M characters", refAppend, stdAppend);
    return 0;
}
