// Blocks of an index range run on several threads.
//
// parallelBlocks(count, block, threads, body) calls body(worker, begin, end)
// for the consecutive blocks [0, block), [block, 2 block), ... of [0, count)
// on up to `threads` threads, the calling thread included (worker 0). Blocks
// are handed out in increasing order by one shared counter, so which worker
// runs which block depends on scheduling: a body must write only what
// belongs to its own indices (or to its worker), never anything another
// block reads, for the result to be the same for every thread count.
//
// The body returns false to stop the run: no block is handed out after
// that (blocks already running finish). Worker 0 runs on the calling thread,
// so it may report progress and poll for abort there. Returns false when the
// run was stopped.
//
// When a thread cannot be created, the workers that exist (at least the
// caller) do all the work. threads = 0 means one per processor.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Platform.h"

// Worker count for a request: 0 means one per processor, never more than
// kMaxParallelWorkers nor more than there are blocks.
constexpr std::uint32_t kMaxParallelWorkers = 64;

inline std::uint32_t parallelWorkerCount(std::uint32_t requested, std::uint64_t blocks)
{
    std::uint32_t n = requested != 0 ? requested : std::uint32_t(plat::processorCount());
    if (n > kMaxParallelWorkers)
        n = kMaxParallelWorkers;
    if (blocks < n)
        n = std::uint32_t(blocks);
    return n != 0 ? n : 1;
}

template <typename Body>
bool parallelBlocks(std::uint32_t count, std::uint32_t block, std::uint32_t threads, Body&& body)
{
    if (block == 0)
        block = 1;
    const std::uint64_t blocks = (std::uint64_t(count) + block - 1) / block;
    const std::uint32_t workers = parallelWorkerCount(threads, blocks);

    struct Shared {
        Body* body;
        std::uint32_t count;
        std::uint32_t block;
        std::atomic<std::uint64_t> next{0};
        std::atomic<bool> stopped{false};
        void run(std::uint32_t worker)
        {
            for (;;) {
                if (stopped.load(std::memory_order_relaxed))
                    return;
                const std::uint64_t b = next.fetch_add(1, std::memory_order_relaxed);
                const std::uint64_t begin = b * block;
                if (begin >= count)
                    return;
                const std::uint64_t end = begin + block < count ? begin + block : count;
                if (!(*body)(worker, std::uint32_t(begin), std::uint32_t(end)))
                    stopped.store(true, std::memory_order_relaxed);
            }
        }
    } shared;
    shared.body = &body;
    shared.count = count;
    shared.block = block;

    struct Start {
        Shared* shared;
        std::uint32_t worker;
    };
    Start starts[kMaxParallelWorkers];
    plat::Thread pool[kMaxParallelWorkers];
    for (std::uint32_t w = 1; w < workers; ++w) {
        starts[w] = {&shared, w};
        if (!pool[w].createSuspended(
                [](void* arg) {
                    Start* s = static_cast<Start*>(arg);
                    s->shared->run(s->worker);
                },
                &starts[w]) ||
            !pool[w].resume())
            break;  // the workers started so far (and the caller) share the blocks
    }
    shared.run(0);
    for (std::uint32_t w = 1; w < workers; ++w)
        pool[w].join();
    return !shared.stopped.load();
}
