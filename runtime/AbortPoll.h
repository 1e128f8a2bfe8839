// AbortPoll: how a long pass reads the progress record's abort request.
//
// The request is read by the work done rather than by the items passed, so
// that one expensive item (a vertex where a huge fan meets, a cluster of
// thousands of vertices) cannot keep an Abort waiting, while cheap items do
// not take the record's lock one by one. Once a read finds the request, the
// record is marked aborted and every later call answers true: the pass stops
// where it stands and leaves its data in the state its header describes.
//
//   AbortPoll poll(progress);                // progress may be null: never stops
//   for (i...) {
//       if ((i & 0xFFFF) == 0) { progress->setValue(i); if (poll.check()) break; }
//       if (poll.spend(work of item i)) break;
//   }
//
// One poll belongs to one pass on one thread; the record takes its own lock.
#pragma once

#include <cstdint>

#include "runtime/ProgressRecord.h"

class AbortPoll {
public:
    // Units of work (pair tests, elements visited) between two reads of the
    // request: well under a millisecond of the cheapest work.
    static constexpr std::uint64_t kQuantum = std::uint64_t(1) << 16;

    explicit AbortPoll(ProgressRecord* progress) : progress_(progress) {}

    // Counts units of work and reads the request once kQuantum have passed
    // since the last read. True once the pass is to stop.
    bool spend(std::uint64_t units)
    {
        if (stopped_)
            return true;
        spent_ += units;
        if (spent_ < kQuantum)
            return false;
        return check();
    }
    // Reads the request now (at a progress point). True once the pass is to
    // stop.
    bool check()
    {
        if (stopped_)
            return true;
        spent_ = 0;
        if (progress_ != nullptr && progress_->stopOnAbortRequest())
            stopped_ = true;
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    ProgressRecord* progress_;
    std::uint64_t spent_ = 0;
    bool stopped_ = false;
};
