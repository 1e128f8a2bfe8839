// POSIX implementation of the thin OS layer.
#include "platform/Platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace plat {

// ---------------------------------------------------------------------------
// Virtual memory

void* reserve(std::size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* reserveAt(void* address, std::size_t bytes)
{
    if (bytes == 0 || address == nullptr) return nullptr;
#ifdef MAP_FIXED_NOREPLACE
    void* p = ::mmap(address, bytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
#else
    void* p = ::mmap(address, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
#endif
    if (p == MAP_FAILED) return nullptr;
    if (p != address) {  // the kernel treated the address as a hint only
        ::munmap(p, bytes);
        return nullptr;
    }
    return p;
}

void* reserveAligned(std::size_t bytes, std::size_t alignment)
{
    if (bytes == 0) return nullptr;
    if (alignment <= kPageSize) return reserve(bytes);
    // mmap only guarantees page alignment: take enough to find an aligned
    // start inside, then give back the head and the tail.
    const std::size_t span = bytes + alignment;
    if (span < bytes) return nullptr;
    auto* raw = static_cast<unsigned char*>(reserve(span));
    if (raw == nullptr) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = span - head - bytes;
    if (head != 0) ::munmap(raw, head);
    if (tail != 0) ::munmap(reinterpret_cast<unsigned char*>(aligned) + bytes, tail);
    return reinterpret_cast<void*>(aligned);
}

bool commit(void* address, std::size_t bytes)
{
    if (bytes == 0) return true;
    return ::mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

void decommit(void* address, std::size_t bytes)
{
    if (bytes == 0) return;
    // Replacing the mapping drops the pages at once and leaves the range
    // reserved and inaccessible, as a decommit does; the next commit sees
    // zero-filled pages.
    ::mmap(address, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void release(void* address, std::size_t bytes)
{
    if (address != nullptr && bytes != 0) ::munmap(address, bytes);
}

// ---------------------------------------------------------------------------
// Locks

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() { mutex_.lock(); }
bool CriticalSection::tryEnter() { return mutex_.try_lock(); }
void CriticalSection::leave() { mutex_.unlock(); }

Semaphore::Semaphore(int initial, int maximum)
    : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum)
{
    if (count_ > maximum_) count_ = maximum_;
}

Semaphore::~Semaphore() = default;

bool Semaphore::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0) {
        changed_.wait(lock, [this] { return count_ > 0; });
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool Semaphore::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ >= maximum_) return false;
        ++count_;
    }
    changed_.notify_one();
    return true;
}

int Semaphore::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// ---------------------------------------------------------------------------
// Threads

struct Thread::Impl {
    pthread_t handle{};
    ThreadEntry entry = nullptr;
    void* arg = nullptr;
    std::mutex gate;
    std::condition_variable opened;
    bool resumed = false;
    bool joined = false;

    static void* start(void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        {
            std::unique_lock<std::mutex> lock(impl->gate);
            impl->opened.wait(lock, [impl] { return impl->resumed; });
        }
        if (impl->entry != nullptr) impl->entry(impl->arg);
        return nullptr;
    }
};

Thread::Thread() = default;

Thread::~Thread()
{
    if (impl_ == nullptr) return;
    if (!impl_->joined) {
        resume();  // a never-resumed thread must be let go before it can end
        join();
    }
    delete impl_;
}

bool Thread::createSuspended(ThreadEntry entry, void* arg)
{
    if (impl_ != nullptr || entry == nullptr) return false;
    auto* impl = new (std::nothrow) Impl;
    if (impl == nullptr) return false;
    impl->entry = entry;
    impl->arg = arg;
    if (::pthread_create(&impl->handle, nullptr, &Impl::start, impl) != 0) {
        delete impl;
        return false;
    }
    impl_ = impl;
    return true;
}

bool Thread::resume()
{
    if (impl_ == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(impl_->gate);
        impl_->resumed = true;
    }
    impl_->opened.notify_all();
    return true;
}

void Thread::join()
{
    if (impl_ == nullptr || impl_->joined) return;
    ::pthread_join(impl_->handle, nullptr);
    impl_->joined = true;
}

void Thread::detach()
{
    if (impl_ == nullptr) return;
    // The entry is running, so the start routine no longer reads impl_.
    if (!impl_->joined) ::pthread_detach(impl_->handle);
    delete impl_;
    impl_ = nullptr;
}

void Thread::setPriority(ThreadPriority)
{
    // Normal user processes cannot raise priorities on Linux and lowering
    // them buys nothing for a single worker: accepted and ignored.
}

void sleepMs(int milliseconds)
{
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t currentThreadId()
{
    return static_cast<std::uint64_t>(::pthread_self());
}

int processorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

// ---------------------------------------------------------------------------
// Clock

std::int64_t ticks()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t tickFrequency() { return 1000000000; }

// ---------------------------------------------------------------------------
// Files

FileHandle openFile(const char* utf8Path, FileMode mode)
{
    if (utf8Path == nullptr) {
        errno = EINVAL;
        return kNoFile;
    }
    int fd;
    if (mode == FileMode::Read) {
        fd = ::open(utf8Path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
                ::close(fd);
                errno = EISDIR;
                return kNoFile;
            }
        }
    } else {
        fd = ::open(utf8Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    return fd < 0 ? kNoFile : fd;
}

std::int64_t readFile(FileHandle file, void* buffer, std::size_t bytes)
{
    for (;;) {
        const ssize_t n = ::read(file, buffer, bytes);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

std::int64_t writeFile(FileHandle file, const void* buffer, std::size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(file, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    return std::int64_t(done);
}

bool flushFile(FileHandle file) { return ::fsync(file) == 0 || errno == EINVAL || errno == EROFS; }

bool closeFile(FileHandle file)
{
    if (file < 0) return true;
    return ::close(file) == 0;
}

std::int64_t fileSize(FileHandle file)
{
    struct stat st;
    if (::fstat(file, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

std::int64_t fileSizeOf(const char* utf8Path)
{
    struct stat st;
    if (utf8Path == nullptr || ::stat(utf8Path, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

bool fileExists(const char* utf8Path)
{
    struct stat st;
    return utf8Path != nullptr && ::stat(utf8Path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool removeFile(const char* utf8Path) { return utf8Path != nullptr && ::unlink(utf8Path) == 0; }

int errorCode() { return errno; }

const char* errorText(int code) { return ::strerror(code); }

}  // namespace plat
