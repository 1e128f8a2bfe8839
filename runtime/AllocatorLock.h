// The one process-wide lock of the allocator.
//
// The GUI thread and the worker thread both allocate, so every operation of
// the fixed-block pools, the page-block pools, the huge blocks and the array
// allocators runs under this lock. It is held only for the one operation and
// is always the innermost lock: nothing else is taken while it is held.
//
// The lock is recursive, so an allocator operation may call another one (the
// space-map flush taking a leaf block, for example) without deadlocking.
//
// Usage (inside the allocator only; other code never needs it):
//     AllocatorGuard guard;   // held until the end of the scope
#pragma once

#include "platform/Platform.h"

// The lock object. It is created on first use and never destroyed, so that
// statics of any translation unit may still free blocks while the process
// exits.
plat::CriticalSection& allocatorLock();

class AllocatorGuard {
public:
    AllocatorGuard() : lock_(allocatorLock()) { lock_.enter(); }
    ~AllocatorGuard() { lock_.leave(); }
    AllocatorGuard(const AllocatorGuard&) = delete;
    AllocatorGuard& operator=(const AllocatorGuard&) = delete;

private:
    plat::CriticalSection& lock_;
};
