#include "runtime/StaticPools.h"

#include "runtime/AllocatorLock.h"

#include <atomic>
#include <cstdlib>

// The allocator's own statics are first reached inside allocator operations,
// with the allocator lock held; their constructors take that lock too. Each
// accessor takes the lock before the static's initialisation guard, so the two
// are always taken in the same order and a first use on two threads at once
// cannot deadlock.

FixedBlockPool& poolRecordPool()
{
    AllocatorGuard guard;
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(FixedBlockPool)), std::uint16_t(8), nullptr);
    return pool.get();
}

FixedBlockPool& chunkRecordPool()
{
    AllocatorGuard guard;
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(PageBlockChunk)), std::uint16_t(8), nullptr);
    return pool.get();
}

FixedBlockPool& hugeRecordPool()
{
    AllocatorGuard guard;
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(HugeBlock)), std::uint16_t(8), nullptr);
    return pool.get();
}

PageBlockPool& spaceMapPool()
{
    AllocatorGuard guard;
    static Immortal<PageBlockPool> pool(3u, "SpaceMap");
    return pool.get();
}

namespace {

struct MedExpPools {
    MedExpPools()
    {
        for (unsigned n = 0; n < 9; ++n)
            new (&storage[n]) PageBlockPool(n, "ArrayAllocator::MedExp [e]");
    }
    PageBlockPool& operator[](unsigned n) { return *std::launder(reinterpret_cast<PageBlockPool*>(&storage[n])); }
    struct alignas(PageBlockPool) Slot {
        unsigned char bytes[sizeof(PageBlockPool)];
    };
    Slot storage[9];
};

std::atomic<ResourceBundleFn> g_unregisterBundle{nullptr};

void unregisterBundleAtExit()
{
    if (ResourceBundleFn fn = g_unregisterBundle.exchange(nullptr))
        fn();
}

}  // namespace

PageBlockPool& ArrayAllocator::medExp(unsigned n)
{
    // Never destroyed (the slots have no destructor), like every static pool.
    AllocatorGuard guard;
    static MedExpPools pools;
    assert(n < 9);
    return pools[n < 9 ? n : 8];
}

void pooledObjectFree(void* block) noexcept { FixedBlockPool::freeBlock(block); }

bool installResourceBundle(ResourceBundleFn registerFn, ResourceBundleFn unregisterFn)
{
    static std::atomic<bool> installed{false};
    if (registerFn == nullptr || installed.exchange(true))
        return false;
    const bool ok = registerFn();
    if (ok && unregisterFn != nullptr) {
        g_unregisterBundle.store(unregisterFn);
        std::atexit(unregisterBundleAtExit);
    }
    return ok;
}
