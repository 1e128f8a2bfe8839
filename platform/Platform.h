// Thin operating-system layer: virtual memory, threads, semaphores, critical
// sections, a high-resolution clock and plain file handles.
//
// Nothing outside platform/ includes POSIX headers; everything the rest of the
// program needs from the OS goes through the calls declared here. None of
// them throws; failure is reported by a null pointer, false or -1.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace plat {

// ---------------------------------------------------------------------------
// Virtual memory. Addresses are reserved, then committed page by page
// (read-write, zero-filled on first commit), decommitted (contents lost,
// physical memory returned) and finally released as a whole reservation.
// Physical memory is only taken for committed pages that were touched. On
// this platform reserved pages are already mapped read-write (backed lazily
// by the kernel), so touching an uncommitted page is not trapped: callers
// must not rely on a fault to find such bugs.

constexpr std::size_t kPageSize = 4096;

// Reserves bytes of address space anywhere. Null on failure.
void* reserve(std::size_t bytes);
// Reserves bytes exactly at address (a multiple of the page size). Null when
// the range is not free.
void* reserveAt(void* address, std::size_t bytes);
// Reserves bytes aligned to alignment (a power of two, a multiple of the page
// size) by over-reserving and trimming. Null on failure.
void* reserveAligned(std::size_t bytes, std::size_t alignment);
// Makes [address, address + bytes) readable and writable. False on failure.
bool commit(void* address, std::size_t bytes);
// Returns the physical pages and makes the range inaccessible again.
void decommit(void* address, std::size_t bytes);
// Gives a reservation (or a part of one) back to the system.
void release(void* address, std::size_t bytes);

// ---------------------------------------------------------------------------
// Locks.

// A recursive mutual-exclusion lock (the owner may enter again).
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter();
    bool tryEnter();
    void leave();

private:
    std::recursive_mutex mutex_;
};

// Scoped holder of a CriticalSection.
class Guard {
public:
    explicit Guard(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~Guard() { cs_.leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CriticalSection& cs_;
};

// A counting semaphore whose count never exceeds its maximum: a release that
// would pass the maximum fails and leaves the count unchanged.
class Semaphore {
public:
    Semaphore(int initial, int maximum);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    // Waits until the count is positive, then decrements it. A negative
    // timeout waits for ever. False when the timeout passed first.
    bool wait(int timeoutMs = -1);
    // Adds one to the count; false when the count is already at its maximum.
    bool release();
    int count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
    int maximum_;
};

// ---------------------------------------------------------------------------
// Threads. A thread is created suspended: its entry does not run until
// resume() is called once.

using ThreadEntry = void (*)(void* arg);

enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

class Thread {
public:
    Thread();
    ~Thread();  // joins a thread that was started and not yet joined
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the OS thread in the suspended state. False when it could not
    // be created (the object stays empty).
    bool createSuspended(ThreadEntry entry, void* arg);
    // Lets a suspended thread run its entry. False when there is no thread.
    bool resume();
    // Waits for the thread to end. Returns at once when there is no thread.
    void join();
    // Lets the system reclaim the thread when it ends without anyone joining
    // it; the object becomes empty. Only the thread itself may call it, from
    // within its entry (a thread object that destroys its own owner).
    void detach();
    bool valid() const { return impl_ != nullptr; }
    // Best effort; priorities are advisory on this platform.
    void setPriority(ThreadPriority priority);

private:
    struct Impl;
    Impl* impl_ = nullptr;
};

// Sleeps the calling thread.
void sleepMs(int milliseconds);
// Small numeric id of the calling thread (for diagnostics and ownership).
std::uint64_t currentThreadId();
// Names the calling thread for debuggers and process listings (at most 15
// bytes are kept). Best effort: nothing is reported.
void setCurrentThreadName(const char* name);
// Id of the running process.
std::uint64_t processId();
// Number of processors the calling thread may run on (its affinity mask, as
// taskset or a container's cpuset set it; at least 1).
int processorCount();

// ---------------------------------------------------------------------------
// High-resolution monotonic clock.

// Ticks since an arbitrary origin.
std::int64_t ticks();
// Ticks per second.
std::int64_t tickFrequency();
// Seconds between two tick values.
inline double secondsBetween(std::int64_t from, std::int64_t to) { return double(to - from) / double(tickFrequency()); }

// ---------------------------------------------------------------------------
// Files. Paths are UTF-8. Handles are small integers; -1 is "no file".

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

enum class FileMode {
    Read,   // existing file, read only
    Write,  // create or truncate, write only
};

// Opens a file; kNoFile on failure (errorCode() tells why). Read opens only
// a regular file, at once: a directory fails with EISDIR, a pipe, a device or
// a socket with kNotARegularFile (never waiting for a writer).
FileHandle openFile(const char* utf8Path, FileMode mode);
// The errorCode() of a read open refused because the path names something
// other than a regular file; errorText() gives "Not a regular file".
constexpr int kNotARegularFile = -1000;
// Reads up to bytes; returns the count read (0 at end of file), -1 on error.
std::int64_t readFile(FileHandle file, void* buffer, std::size_t bytes);
// Writes all bytes (retrying short writes); returns the count written, which
// is less than bytes only on error.
std::int64_t writeFile(FileHandle file, const void* buffer, std::size_t bytes);
// Forces written data to the device. False on error.
bool flushFile(FileHandle file);
// Closes; false when the close reported an error (for example a deferred
// write error).
bool closeFile(FileHandle file);
// Size in bytes, or -1.
std::int64_t fileSize(FileHandle file);
// Size of a named file, or -1 when it cannot be examined.
std::int64_t fileSizeOf(const char* utf8Path);
bool fileExists(const char* utf8Path);
// True when the path names a regular file (after following links).
bool regularFileExists(const char* utf8Path);
bool removeFile(const char* utf8Path);
// What a path names, after following links: nothing, a regular file, a
// directory, or something else (a pipe, a device, a socket, or a link that
// leads nowhere or round in a loop).
enum class PathKind { Missing, RegularFile, Directory, Other };
PathKind pathKind(const char* utf8Path);

// Output that replaces its target only once it is complete (see
// runtime/FileReplacement.h for the owner most callers want).
// openReplacement creates a new file beside the target, in the same
// directory under a hidden name made from the target's
// (".<name>.part-<6 characters>"), open for writing, with the permission bits
// of an existing target; a link is followed to the file it names. A target
// that may not be replaced is refused first, with the error
// replacementRefusal gives. Also makes a write past the file-size limit
// fail with EFBIG instead of ending the process. False with errorCode() on
// failure; nothing is created then.
//
// While a replacement is open its file is listed for removal should the
// process be ended by SIGINT, SIGTERM or SIGHUP (Ctrl-C, a kill, a closed
// terminal): a replacement installs handlers for those signals whose
// action is the default one; each removes the listed files, then ends the
// process by the same signal as before. A signal the process ignores
// (nohup) or handles itself is left alone. (A path longer than
// kMaxListedPath bytes, or one past the kMaxListedFiles open at once, is
// not listed.)
struct Replacement {
    FileHandle file = kNoFile;
    std::string writePath;   // the file the handle writes
    std::string targetPath;  // what it replaces
    int listed = -1;         // its place in the list removed on a signal
};
constexpr std::size_t kMaxListedFiles = 64;
constexpr std::size_t kMaxListedPath = 4095;
bool openReplacement(const char* utf8Target, Replacement& out);
// Renames the written file over the target (the handle must be closed) and
// forces the directory to the disk. False with errorCode() when the rename
// failed; the written file is then still there.
bool commitReplacement(Replacement& replacement);
// Removes the written file.
void discardReplacement(Replacement& replacement);
// For a forked child: the files its parent is writing are not the child's to
// remove when a signal ends it.
void forgetListedFiles();

// Whether the file at the path may be replaced: 0 when it may or does not
// exist, else why not, as an errorCode():
//   EISDIR              it is a directory;
//   kNotARegularFile    a pipe, a device or a socket (never opened, so no
//                       writer waits for a reader and no device is written);
//   the access error    the user may not write it (EACCES, EROFS, ...): a
//                       rename would go around the file's own permission;
//   kFolderNotWritable  the user may write it, but not its folder, where
//                       the new file has to be made.
// A link is judged by the file it names.
int replacementRefusal(const char* utf8Target);
constexpr int kFolderNotWritable = -1001;
// The check of write access replacementRefusal makes: 0 when the calling
// process may write the path (a folder: create files in it), else the
// error. Tests act as a user without root's rights by putting their own in
// place; null restores the system's (access() with the effective ids).
using WriteAccessCheck = int (*)(const char* utf8Path);
void setWriteAccessCheck(WriteAccessCheck check);

// The process's limit on the size of a file it writes, in bytes (-1: none),
// and its change (false when refused). A write past it fails with EFBIG:
// tests use it to make writes fail as on a full disk.
std::int64_t fileSizeLimit();
bool setFileSizeLimit(std::int64_t bytes);

// True when the process's standard error stream is an interactive terminal
// (the command-line driver draws its progress line only there).
bool standardErrorIsTerminal();
// The last OS error of the calling thread and its text.
int errorCode();
const char* errorText(int code);

}  // namespace plat
