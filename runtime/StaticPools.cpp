#include "runtime/StaticPools.h"

#include <atomic>
#include <cstdlib>

FixedBlockPool& poolRecordPool()
{
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(FixedBlockPool)), std::uint16_t(8), nullptr);
    return pool.get();
}

FixedBlockPool& chunkRecordPool()
{
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(PageBlockChunk)), std::uint16_t(8), nullptr);
    return pool.get();
}

FixedBlockPool& hugeRecordPool()
{
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(HugeBlock)), std::uint16_t(8), nullptr);
    return pool.get();
}

PageBlockPool& spaceMapPool()
{
    static Immortal<PageBlockPool> pool(3u, "SpaceMap");
    return pool.get();
}

namespace {

struct MedExpPools {
    MedExpPools()
    {
        for (unsigned n = 0; n < 9; ++n) new (&storage[n]) PageBlockPool(n, "ArrayAllocator::MedExp [e]");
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
    if (ResourceBundleFn fn = g_unregisterBundle.exchange(nullptr)) fn();
}

}  // namespace

PageBlockPool& ArrayAllocator::medExp(unsigned n)
{
    // Never destroyed (the slots have no destructor), like every static pool.
    static MedExpPools pools;
    assert(n < 9);
    return pools[n < 9 ? n : 8];
}

void pooledObjectFree(void* block) noexcept
{
    FixedBlockPool::freeBlock(block);
}

bool installResourceBundle(ResourceBundleFn registerFn, ResourceBundleFn unregisterFn)
{
    static std::atomic<bool> installed{false};
    if (registerFn == nullptr || installed.exchange(true)) return false;
    const bool ok = registerFn();
    if (ok && unregisterFn != nullptr) {
        g_unregisterBundle.store(unregisterFn);
        std::atexit(unregisterBundleAtExit);
    }
    return ok;
}
