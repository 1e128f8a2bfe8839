// POSIX implementation of the thin OS layer.
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace plat {

namespace {
constexpr int kReserveProtection = PROT_READ | PROT_WRITE;
}  // namespace

// ---------------------------------------------------------------------------
// Virtual memory

namespace {

// First-touch page faults cost tens of microseconds each on a virtual
// machine; large reservations (the big arrays of million-face meshes) ask
// for transparent huge pages so one fault maps 2 MB instead of 4 KB.
constexpr std::size_t kHugePageAdviceMin = std::size_t(2) << 20;

void adviseHugePages(void* address, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePageAdviceMin)
        ::madvise(address, bytes, MADV_HUGEPAGE);
#else
    (void)address;
    (void)bytes;
#endif
}

}  // namespace

void* reserve(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* p = ::mmap(nullptr, bytes, kReserveProtection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    adviseHugePages(p, bytes);
    return p;
}

void* reserveAt(void* address, std::size_t bytes)
{
    if (bytes == 0 || address == nullptr)
        return nullptr;
#ifdef MAP_FIXED_NOREPLACE
    void* p = ::mmap(address, bytes, kReserveProtection,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
#else
    void* p = ::mmap(address, bytes, kReserveProtection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
#endif
    if (p == MAP_FAILED)
        return nullptr;
    if (p != address) {  // the kernel treated the address as a hint only
        ::munmap(p, bytes);
        return nullptr;
    }
    adviseHugePages(p, bytes);
    return p;
}

void* reserveAligned(std::size_t bytes, std::size_t alignment)
{
    if (bytes == 0)
        return nullptr;
    if (alignment <= kPageSize)
        return reserve(bytes);
    // mmap only guarantees page alignment: take enough to find an aligned
    // start inside, then give back the head and the tail.
    const std::size_t span = bytes + alignment;
    if (span < bytes)
        return nullptr;
    auto* raw = static_cast<unsigned char*>(reserve(span));
    if (raw == nullptr)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = span - head - bytes;
    if (head != 0)
        ::munmap(raw, head);
    if (tail != 0)
        ::munmap(reinterpret_cast<unsigned char*>(aligned) + bytes, tail);
    return reinterpret_cast<void*>(aligned);
}

// Decommits are deferred. Dropping pages costs a TLB flush, which on a
// virtual machine takes on the order of 100 microseconds, and the allocator
// gives a page back the moment it empties: a pool whose only object is made
// and dropped in a loop would pay that on every cycle. Pending ranges are
// kept in a short list and dropped together once they add up; a commit that
// takes back a pending range cancels it and zero-fills it, so a committed
// page always reads as zero-filled, as after a real decommit.
namespace {

struct PendingRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};

constexpr std::size_t kMaxPending = 256;
constexpr std::size_t kMaxPendingBytes = std::size_t(16) << 20;

struct PendingDecommits {
    std::mutex lock;
    PendingRange ranges[kMaxPending];
    std::size_t count = 0;
    std::size_t bytes = 0;

    void removeAt(std::size_t i)
    {
        bytes -= ranges[i].end - ranges[i].begin;
        ranges[i] = ranges[--count];
    }

    // Cuts [begin, end) out of every pending range. When zeroFill is set the
    // cut parts are still mapped with their old data and are cleared.
    void cancel(std::uintptr_t begin, std::uintptr_t end, bool zeroFill)
    {
        for (std::size_t i = 0; i < count;) {
            PendingRange r = ranges[i];
            const std::uintptr_t lo = r.begin > begin ? r.begin : begin;
            const std::uintptr_t hi = r.end < end ? r.end : end;
            if (lo >= hi) {
                ++i;
                continue;
            }
            if (zeroFill)
                std::memset(reinterpret_cast<void*>(lo), 0, hi - lo);
            removeAt(i);
            // Keep the parts outside the cut pending.
            if (r.begin < lo)
                add(r.begin, lo);
            if (hi < r.end)
                add(hi, r.end);
        }
    }

    void add(std::uintptr_t begin, std::uintptr_t end)
    {
        if (count == kMaxPending)
            flush();
        ranges[count++] = {begin, end};
        bytes += end - begin;
    }

    void flush()
    {
        for (std::size_t i = 0; i < count; ++i)
            ::madvise(reinterpret_cast<void*>(ranges[i].begin), ranges[i].end - ranges[i].begin, MADV_DONTNEED);
        count = 0;
        bytes = 0;
    }
};

PendingDecommits& pendingDecommits()
{
    static PendingDecommits* pending = new PendingDecommits;  // lives until exit
    return *pending;
}

}  // namespace

bool commit(void* address, std::size_t bytes)
{
    // Reservations are mapped read-write with MAP_NORESERVE, so the kernel
    // backs a page only when it is first touched: committing needs no system
    // call and never splits the mapping (toggling protections per 4 KB page
    // would, and a fragmented heap could run into the kernel's limit on the
    // number of mappings).
    if (bytes == 0)
        return true;
    if (address == nullptr)
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    PendingDecommits& pending = pendingDecommits();
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.cancel(begin, begin + bytes, true);
    return true;
}

void decommit(void* address, std::size_t bytes)
{
    if (bytes == 0 || address == nullptr)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    PendingDecommits& pending = pendingDecommits();
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.cancel(begin, begin + bytes, false);
    pending.add(begin, begin + bytes);
    if (pending.bytes >= kMaxPendingBytes)
        pending.flush();
}

void release(void* address, std::size_t bytes)
{
    if (address == nullptr || bytes == 0)
        return;
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(address);
        PendingDecommits& pending = pendingDecommits();
        std::lock_guard<std::mutex> hold(pending.lock);
        pending.cancel(begin, begin + bytes, false);
    }
    ::munmap(address, bytes);
}

// ---------------------------------------------------------------------------
// Locks

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() { mutex_.lock(); }
bool CriticalSection::tryEnter() { return mutex_.try_lock(); }
void CriticalSection::leave() { mutex_.unlock(); }

Semaphore::Semaphore(int initial, int maximum) : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum)
{
    if (count_ > maximum_)
        count_ = maximum_;
}

Semaphore::~Semaphore() = default;

bool Semaphore::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0) {
        changed_.wait(lock, [this] { return count_ > 0; });
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool Semaphore::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ >= maximum_)
            return false;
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
        if (impl->entry != nullptr)
            impl->entry(impl->arg);
        return nullptr;
    }
};

Thread::Thread() = default;

Thread::~Thread()
{
    if (impl_ == nullptr)
        return;
    if (!impl_->joined) {
        resume();  // a never-resumed thread must be let go before it can end
        join();
    }
    delete impl_;
}

bool Thread::createSuspended(ThreadEntry entry, void* arg)
{
    if (impl_ != nullptr || entry == nullptr)
        return false;
    auto* impl = new (std::nothrow) Impl;
    if (impl == nullptr)
        return false;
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
    if (impl_ == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> lock(impl_->gate);
        impl_->resumed = true;
    }
    impl_->opened.notify_all();
    return true;
}

void Thread::join()
{
    if (impl_ == nullptr || impl_->joined)
        return;
    ::pthread_join(impl_->handle, nullptr);
    impl_->joined = true;
}

void Thread::detach()
{
    if (impl_ == nullptr)
        return;
    // The entry is running, so the start routine no longer reads impl_.
    if (!impl_->joined)
        ::pthread_detach(impl_->handle);
    delete impl_;
    impl_ = nullptr;
}

void Thread::setPriority(ThreadPriority)
{
    // Normal user processes cannot raise priorities on Linux and lowering
    // them buys nothing for a single worker: accepted and ignored.
}

void setCurrentThreadName(const char* name)
{
    char shortName[16];
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    ::pthread_setname_np(::pthread_self(), shortName);
}

void sleepMs(int milliseconds)
{
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(::pthread_self()); }

std::uint64_t processId() { return static_cast<std::uint64_t>(::getpid()); }

int processorCount()
{
    // The processors the calling thread may run on (taskset, a container's
    // cpuset), not every processor of the machine: more workers than that
    // would only take turns.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int n = CPU_COUNT(&allowed);
        if (n > 0)
            return n;
    }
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
        // Opened without blocking, so that a pipe without a writer cannot
        // hold the caller in open(); then only a regular file is kept.
        fd = ::open(utf8Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st;
            const bool examined = ::fstat(fd, &st) == 0;
            if (!examined || !S_ISREG(st.st_mode)) {
                const int why = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotARegularFile;
                ::close(fd);
                errno = why;
                return kNoFile;
            }
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags != -1)
                (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}

std::int64_t writeFile(FileHandle file, const void* buffer, std::size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(file, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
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
    if (file < 0)
        return true;
    return ::close(file) == 0;
}

std::int64_t fileSize(FileHandle file)
{
    struct stat st;
    if (::fstat(file, &st) != 0)
        return -1;
    return std::int64_t(st.st_size);
}

std::int64_t fileSizeOf(const char* utf8Path)
{
    struct stat st;
    if (utf8Path == nullptr || ::stat(utf8Path, &st) != 0)
        return -1;
    return std::int64_t(st.st_size);
}

bool fileExists(const char* utf8Path)
{
    struct stat st;
    return utf8Path != nullptr && ::stat(utf8Path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool regularFileExists(const char* utf8Path)
{
    struct stat st;
    return utf8Path != nullptr && ::stat(utf8Path, &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const char* utf8Path) { return utf8Path != nullptr && ::unlink(utf8Path) == 0; }

PathKind pathKind(const char* utf8Path)
{
    struct stat st;
    if (utf8Path == nullptr)
        return PathKind::Missing;
    if (::stat(utf8Path, &st) != 0) {
        // A link whose target is missing, or which loops, is still there.
        return ::lstat(utf8Path, &st) == 0 ? PathKind::Other : PathKind::Missing;
    }
    if (S_ISREG(st.st_mode))
        return PathKind::RegularFile;
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

// ---------------------------------------------------------------------------
// Replacing files

namespace {

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the process and would leave the temporary file behind; ignored,
// the write fails with EFBIG and the writer cleans up.
void ignoreFileSizeSignal()
{
    static const bool done = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGXFSZ, &action, nullptr) == 0;
    }();
    (void)done;
}

// The files being written, for the signal handler to remove. A slot is
// claimed by a compare-and-swap from Free, filled, then published as Held;
// the handler takes a Held slot by moving it to Removing, which no thread
// changes again (the process is ending), so it never reads a path that is
// being overwritten. Lock-free atomics are safe to use in a handler.
enum ListedState : int { kSlotFree = 0, kSlotFilling, kSlotHeld, kSlotRemoving };

struct ListedFile {
    std::atomic<int> state{kSlotFree};
    char path[kMaxListedPath + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

ListedFile listedFiles[kMaxListedFiles];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeListedFilesAndEnd(int signal)
{
    const int savedErrno = errno;
    for (ListedFile& listed : listedFiles) {
        int held = kSlotHeld;
        if (listed.state.compare_exchange_strong(held, kSlotRemoving))
            (void)::unlink(listed.path);
    }
    errno = savedErrno;
    // The action is the default one again (SA_RESETHAND) and the signal is
    // not blocked in here (SA_NODEFER): it ends the process as it would have.
    (void)::raise(signal);
}

// Installs the handler for each signal that still has its default action;
// one the program ignores (nohup) or handles itself is left alone. Looked
// at on every replacement, so that an action put back to the default later
// gets the handler again.
void installCleanupHandlers()
{
    for (const int signal : kCleanupSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = &removeListedFilesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        (void)::sigaction(signal, &action, nullptr);
    }
}

int listFile(const std::string& path)
{
    if (path.size() > kMaxListedPath)
        return -1;
    for (std::size_t i = 0; i < kMaxListedFiles; ++i) {
        int expected = kSlotFree;
        if (!listedFiles[i].state.compare_exchange_strong(expected, kSlotFilling))
            continue;
        std::memcpy(listedFiles[i].path, path.c_str(), path.size() + 1);
        listedFiles[i].state.store(kSlotHeld);
        return int(i);
    }
    return -1;
}

void unlistFile(int& slot)
{
    if (slot < 0)
        return;
    int held = kSlotHeld;
    // A slot the handler has taken stays with it: the process is ending.
    (void)listedFiles[slot].state.compare_exchange_strong(held, kSlotFree);
    slot = -1;
}

// Six letters and digits that differ between calls and processes.
void appendUniqueSuffix(std::string& name)
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x =
        std::uint64_t(ticks()) ^ (std::uint64_t(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
        name.push_back(kAlphabet[x % 36]);
        x /= 36;
    }
}

// The directory part (with its trailing '/') and the file name of a path.
void splitPath(const std::string& path, std::string& directory, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int systemWriteAccess(const char* utf8Path)
{
    // The effective ids decide what the open and the rename may do.
    return ::faccessat(AT_FDCWD, utf8Path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::atomic<WriteAccessCheck> writeAccessCheck{&systemWriteAccess};

// The file a target names: a link is followed to the file it names (which
// is replaced; the link stays).
std::string resolvedTarget(const char* utf8Target)
{
    std::string target = utf8Target;
    struct stat link;
    if (::lstat(utf8Target, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(utf8Target, nullptr)) {
            target = real;
            std::free(real);
        }
    }
    return target;
}

}  // namespace

void setWriteAccessCheck(WriteAccessCheck check)
{
    writeAccessCheck.store(check != nullptr ? check : &systemWriteAccess);
}

int replacementRefusal(const char* utf8Target)
{
    if (utf8Target == nullptr || *utf8Target == 0)
        return 0;
    struct stat st;
    if (::stat(utf8Target, &st) != 0)
        return 0;  // nothing there to replace
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return kNotARegularFile;
    const std::string target = resolvedTarget(utf8Target);
    const WriteAccessCheck check = writeAccessCheck.load();
    if (const int denied = check(target.c_str()))
        return denied;
    std::string directory, name;
    splitPath(target, directory, name);
    if (check(directory.empty() ? "." : directory.c_str()) != 0)
        return kFolderNotWritable;
    return 0;
}

bool openReplacement(const char* utf8Target, Replacement& out)
{
    out = Replacement();
    if (utf8Target == nullptr || *utf8Target == 0) {
        errno = ENOENT;
        return false;
    }
    ignoreFileSizeSignal();
    installCleanupHandlers();
    if (const int refusal = replacementRefusal(utf8Target)) {
        errno = refusal;
        return false;
    }
    struct stat st;
    const bool exists = ::stat(utf8Target, &st) == 0;
    std::string target = resolvedTarget(utf8Target);
    std::string directory, name;
    splitPath(target, directory, name);
    // A name near the length limit leaves room for the prefix and suffix.
    if (name.size() > 200)
        name.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = directory + "." + name + ".part-";
        appendUniqueSuffix(temporary);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Listed once it exists: a signal a moment earlier leaves it behind,
        // never removes another process's file of the same name.
        out.listed = listFile(temporary);
        // An existing file keeps its permissions (the owner cannot be kept
        // without privileges).
        if (exists)
            (void)::fchmod(fd, st.st_mode & 07777);
        out.file = fd;
        out.writePath = std::move(temporary);
        out.targetPath = std::move(target);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool commitReplacement(Replacement& replacement)
{
    if (replacement.targetPath.empty())
        return false;
    if (::rename(replacement.writePath.c_str(), replacement.targetPath.c_str()) != 0)
        return false;
    unlistFile(replacement.listed);
    // The new directory entry reaches the disk too.
    std::string directory, name;
    splitPath(replacement.targetPath, directory, name);
    const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void discardReplacement(Replacement& replacement)
{
    if (!replacement.writePath.empty())
        (void)::unlink(replacement.writePath.c_str());
    unlistFile(replacement.listed);
}

void forgetListedFiles()
{
    for (ListedFile& listed : listedFiles)
        listed.state.store(kSlotFree);
}

std::int64_t fileSizeLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return std::int64_t(limit.rlim_cur);
}

bool setFileSizeLimit(std::int64_t bytes)
{
    ignoreFileSizeSignal();
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : rlim_t(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int errorCode() { return errno; }

const char* errorText(int code)
{
    if (code == kNotARegularFile)
        return "Not a regular file";
    if (code == kFolderNotWritable)
        return "Permission denied for its folder, where the new file is made";
    return ::strerror(code);
}

}  // namespace plat
