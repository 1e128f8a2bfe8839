// Writes that fail as on a full disk: while a ScopedFileSizeLimit lives, a
// write of this process past `bytes` into any file fails with EFBIG (the
// file-size signal is ignored). With 0 every byte written to a file fails,
// as /dev/full refuses them; the file itself is still made.
#pragma once

#include "platform/Platform.h"

#include <cstdint>

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::int64_t bytes) : previous_(plat::fileSizeLimit())
    {
        set_ = plat::setFileSizeLimit(bytes);
    }
    ~ScopedFileSizeLimit()
    {
        if (set_)
            (void)plat::setFileSizeLimit(previous_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // False when the limit could not be put in place (the test cannot go on).
    bool set() const { return set_; }

private:
    std::int64_t previous_;
    bool set_ = false;
};
