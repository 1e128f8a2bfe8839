#include "runtime/AllocatorLock.h"

#include <new>

plat::CriticalSection& allocatorLock()
{
    // Placement-new into static storage: the lock outlives every static
    // destructor, which may free blocks at exit.
    alignas(plat::CriticalSection) static unsigned char storage[sizeof(plat::CriticalSection)];
    static plat::CriticalSection* lock = new (storage) plat::CriticalSection();
    return *lock;
}
