#include "platform/ChildProcess.h"

#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat {

namespace {

// How often the parent looks at the child's clock and memory while it
// waits for output.
constexpr int kPollMilliseconds = 20;

// Resident bytes of process pid (Linux /proc), or 0 when unknown.
std::uint64_t residentBytesOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = 0;
    // Fields: size resident shared ... (pages); the second is the one.
    const char* p = text;
    while (*p != 0 && *p != ' ')
        ++p;
    std::uint64_t pages = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p)
        pages = pages * 10 + std::uint64_t(*p - '0');
    return pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

// Processor time (user and system) process pid has used, in seconds, or a
// negative number when unknown.
double processorSecondsOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1.0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1.0;
    text[n] = 0;
    // The command name (field 2) is in parentheses and may hold spaces:
    // the fields are counted from the last ')'. utime and stime are fields
    // 14 and 15, the 12th and 13th after it.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr)
        return -1.0;
    unsigned field = 2;
    std::uint64_t clockTicks = 0;
    for (; *p != 0 && field < 15; ++p) {
        if (*p != ' ')
            continue;
        ++field;
        if (field == 14 || field == 15) {
            std::uint64_t value = 0;
            for (const char* q = p + 1; *q >= '0' && *q <= '9'; ++q)
                value = value * 10 + std::uint64_t(*q - '0');
            clockTicks += value;
        }
    }
    if (field < 15)
        return -1.0;
    return double(clockTicks) / double(::sysconf(_SC_CLK_TCK));
}

ChildOutcome reap(pid_t pid, ChildOutcome stopped)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped != ChildOutcome::Finished)
        return stopped;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Finished : ChildOutcome::Failed;
}

}  // namespace

bool writeToParent(int output, const void* bytes, std::size_t count)
{
    const char* p = static_cast<const char*>(bytes);
    while (count != 0) {
        const ssize_t n = ::write(output, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        count -= std::size_t(n);
    }
    return true;
}

ChildOutcome runInChild(ChildWork work, void* arg, const ChildLimits& limits, ChildReceiver receive,
                        void* receiveContext)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return ChildOutcome::CannotStart;
    // The child starts out sharing every page the caller holds; only what it
    // adds counts against its bound.
    const std::uint64_t baseline = residentBytesOf(::getpid());
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return ChildOutcome::CannotStart;
    }
    if (pid == 0) {
        // The child: a parent that stops listening must not leave it
        // blocked or killed by a signal it does not expect.
        ::signal(SIGPIPE, SIG_IGN);
        forgetListedFiles();
        ::close(pipeEnds[0]);
        const int status = work(arg, pipeEnds[1]);
        ::_exit(status);
    }
    ::close(pipeEnds[1]);
    const int input = pipeEnds[0];
    const std::int64_t start = ticks();
    const double wallSeconds = limits.wallSeconds > 0.0        ? limits.wallSeconds
                               : limits.seconds * 10.0 > 120.0 ? limits.seconds * 10.0
                                                               : 120.0;
    ChildOutcome stopped = ChildOutcome::Finished;
    char buffer[1 << 16];
    for (;;) {
        pollfd ready = {input, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kPollMilliseconds);
        if (polled < 0 && errno != EINTR) {
            stopped = ChildOutcome::Failed;
        } else if (polled > 0) {
            const ssize_t n = ::read(input, buffer, sizeof buffer);
            if (n == 0)
                break;  // the child closed its end: it is done
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                stopped = ChildOutcome::Failed;
            if (n > 0 && !receive(receiveContext, buffer, std::size_t(n)))
                stopped = ChildOutcome::Failed;
        }
        if (stopped == ChildOutcome::Finished) {
            if (processorSecondsOf(pid) > limits.seconds || secondsBetween(start, ticks()) > wallSeconds)
                stopped = ChildOutcome::TimedOut;
            else if (residentBytesOf(pid) > baseline + limits.residentBytes)
                stopped = ChildOutcome::OutOfMemory;
        }
        if (stopped != ChildOutcome::Finished) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(input);
    return reap(pid, stopped);
}

}  // namespace plat
