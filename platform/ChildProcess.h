// Running a piece of work in a child process with a time and memory bound.
//
// Third-party readers (Assimp) can loop for ever or take all memory on a
// damaged file. The exchange first lets a child process read the file: the
// child is a fork of this process that runs one function and exits, while
// the caller waits for what it writes back. A child that runs past its time,
// grows past its memory bound or dies is stopped, and the caller learns why.
//
//   int work(void* arg, int output)                 // runs in the child
//   {
//       ... plat::writeToParent(output, bytes, n) ...
//       return 0;                                    // the child's exit status
//   }
//   plat::ChildLimits limits{10.0, 2ull << 30};
//   plat::ChildOutcome outcome = plat::runInChild(work, &job, limits, receive, &buffer);
//
// The child starts as a copy of the caller's thread alone: work must not
// take locks that other threads of the parent may have held at the fork (the
// program's allocator lock, Qt), and must only use the C library's heap. It
// ends with _exit, so no destructors or exit handlers of the parent's
// objects run in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

struct ChildLimits {
    // Processor time the child may use. A busy machine slows the child
    // without bringing it nearer its bound, so a sound file is never stopped
    // for the load of other programs.
    double seconds;
    // Memory it may add: its resident set may grow this far beyond the
    // caller's at the start (the pages it shares with the caller count from
    // the start).
    std::uint64_t residentBytes;
    // Wall-clock time after which a child is stopped even while it uses no
    // processor time (it waits on something that never comes); 0 gives
    // ten times `seconds` and at least two minutes.
    double wallSeconds = 0.0;
};

enum class ChildOutcome {
    Finished,     // exited with status 0; everything it wrote was received
    Failed,       // exited with another status, or died on a signal
    TimedOut,     // stopped: ran out of time
    OutOfMemory,  // stopped: grew past its memory bound
    CannotStart,  // no child could be made (the work did not run)
};

// The child's work: writes its result to `output` with writeToParent and
// returns its exit status.
using ChildWork = int (*)(void* arg, int output);
// Receives the bytes the child writes, in order; false stops the child
// (the outcome is then Failed).
using ChildReceiver = bool (*)(void* context, const void* bytes, std::size_t count);

ChildOutcome runInChild(ChildWork work, void* arg, const ChildLimits& limits, ChildReceiver receive,
                        void* receiveContext);

// For the child: writes all bytes to output. False when the parent is gone.
bool writeToParent(int output, const void* bytes, std::size_t count);

}  // namespace plat
