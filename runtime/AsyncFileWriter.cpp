#include "runtime/AsyncFileWriter.h"

#include "runtime/RefString.h"

#include <cstring>
#include <string>

AsyncFileWriter::AsyncFileWriter(const char16_t* fileName)
{
    std::string path;
    if (fileName == nullptr)
        return;
    if (!utf16FileNameToUtf8(fileName, path)) {
        fail("Cannot create file (invalid file name)", 0);
        return;
    }
    if (!output_.open(path.c_str())) {
        fail("Cannot create file", output_.error());
        return;
    }
    file_ = output_.file();
    created_ = true;
    startWriting();
}

bool AsyncFileWriter::startWriting()
{
    if (slots_[0].buffer == nullptr)
        slots_[0].buffer = allocStreamBuffer();
    if (slots_[0].buffer == nullptr) {
        fail("Not enough memory to write the file", 0);
        return false;
    }
    bytesWritten_ = 0;
    closed_ = false;
    failed_ = false;
    current_ = 0;
    slots_[0].length = 0;
    slots_[0].sequence = 0;
    nextSequence_ = 1;
    data_ = slots_[0].buffer;
    length_ = 0;
    room_ = kAsyncBlockSize;
    if (!thread_.start(0)) {
        room_ = 0;
        fail("Cannot start the file writing thread", 0);
        return false;
    }
    return true;
}

AsyncFileWriter::~AsyncFileWriter() { close(); }

bool AsyncFileWriter::close()
{
    if (committed_ || discarded_)
        return committed_;
    if (finish() && output_.commit()) {
        committed_ = true;
        return true;
    }
    if (created_ && !failed())
        fail("Cannot replace the file", output_.error());
    output_.discard();
    discarded_ = true;
    return false;
}

void AsyncFileWriter::discard()
{
    if (committed_ || discarded_)
        return;
    finish();
    output_.discard();
    discarded_ = true;
}

bool AsyncFileWriter::closed() const
{
    ScopedLock hold(&lock_);
    return closed_;
}

bool AsyncFileWriter::failed() const
{
    ScopedLock hold(&lock_);
    return failed_;
}

void AsyncFileWriter::fail(const char* what, int osError)
{
    ScopedLock hold(&lock_);
    closed_ = true;
    if (failed_)
        return;  // keep the first cause
    formatStreamMessage(message_, what, osError);
    failed_ = true;
}

// ---------------------------------------------------------------------------
// The caller's side

void AsyncFileWriter::putCharSlow(unsigned char byte)
{
    if (room_ == 0 || !nextBlock())
        return;
    data_[length_++] = byte;
}

void AsyncFileWriter::putString(const char* text)
{
    if (text != nullptr)
        putBytes(text, std::strlen(text));
}

void AsyncFileWriter::putBytes(const void* bytes, std::size_t count)
{
    // Whole runs are copied at once; the effect is that of putChar per byte.
    const auto* source = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (length_ >= room_ && (room_ == 0 || !nextBlock()))
            return;
        std::size_t run = room_ - length_;
        if (run > count)
            run = count;
        std::memcpy(data_ + length_, source, run);
        length_ += std::uint32_t(run);
        source += run;
        count -= run;
        if (length_ == kAsyncBlockSize)
            publishFullBlock();
    }
}

AsyncFileWriter& AsyncFileWriter::putRefString(const RefString& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.length();
    if (!crlf_) {
        putBytes(bytes, left);
        return *this;
    }
    while (left > 0) {
        const void* found = std::memchr(bytes, 10, left);
        const std::size_t run = found == nullptr ? left : std::size_t(static_cast<const unsigned char*>(found) - bytes);
        putBytes(bytes, run);
        if (found == nullptr)
            break;
        putChar(13);
        putChar(10);
        bytes += run + 1;
        left -= run + 1;
    }
    return *this;
}

AsyncFileWriter& AsyncFileWriter::putUnsigned(std::uint32_t value)
{
    char digits[10];
    int first = 10;
    do {
        digits[--first] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    putBytes(digits + first, std::size_t(10 - first));
    return *this;
}

void AsyncFileWriter::publishFullBlock()
{
    ScopedLock hold(&lock_);
    slots_[current_].length = kAsyncBlockSize;
    full_.release();
}

bool AsyncFileWriter::nextBlock()
{
    if (room_ != 0 && length_ < kAsyncBlockSize)
        return true;  // room is left
    // Buffer B is allocated on the caller's thread the first time a second
    // block is needed (the stream thread never allocates). Until its slot
    // first holds data the thread does not look at its buffer, so it can be
    // set without the lock, and no allocation runs under the stream lock.
    if (room_ != 0 && slots_[1].buffer == nullptr) {
        unsigned char* buffer = allocStreamBuffer();
        if (buffer == nullptr) {
            fail("Not enough memory to write the file", 0);
            room_ = 0;
            return false;
        }
        slots_[1].buffer = buffer;
    }
    if (!takeNextBlock()) {
        room_ = 0;
        return false;
    }
    return true;
}

// Makes an empty slot current, waiting for the thread while both are full.
bool AsyncFileWriter::takeNextBlock()
{
    ScopedLock hold(&lock_);
    for (;;) {
        if (closed_)
            return false;
        if (slots_[0].length == 0 || slots_[1].length == 0)
            break;
        full_.release();
        while (free_.wait(0)) {
        }
        lock_.leave();
        free_.wait();
        lock_.enter();
    }
    current_ = slots_[0].length == 0 ? 0 : 1;
    slots_[current_].sequence = nextSequence_++;
    data_ = slots_[current_].buffer;
    length_ = 0;
    room_ = kAsyncBlockSize;
    return true;
}

// Hands the caller's partly filled slot to the thread. Called under the lock.
void AsyncFileWriter::publishPartialBlock()
{
    if (length_ > 0 && length_ < kAsyncBlockSize)
        slots_[current_].length = length_;
}

// Waits under the lock until the thread has written both slots or stopped.
void AsyncFileWriter::waitForDrainedSlots()
{
    while (!closed_ && (slots_[0].length != 0 || slots_[1].length != 0)) {
        while (free_.wait(0)) {
        }
        lock_.leave();
        free_.wait();
        lock_.enter();
    }
}

bool AsyncFileWriter::flush()
{
    if (finishedClose_)
        return created_ && !failed();
    {
        ScopedLock hold(&lock_);
        if (!closed_) {
            publishPartialBlock();
            flushing_ = true;
            full_.release();
            waitForDrainedSlots();
            flushing_ = false;
            if (!closed_) {
                // The current slot was written out: start it again.
                slots_[current_].sequence = nextSequence_++;
                if (length_ < kAsyncBlockSize)
                    length_ = 0;
            }
        }
    }
    if (file_ != plat::kNoFile && !failed() && !plat::flushFile(file_))
        fail("Critical error writing file", plat::errorCode());
    return created_ && !failed();
}

bool AsyncFileWriter::finish()
{
    if (finishedClose_)
        return created_ && !failed();
    finishedClose_ = true;
    if (thread_.hasThread()) {
        {
            ScopedLock hold(&lock_);
            if (!closed_)
                publishPartialBlock();
            closed_ = true;
            full_.release();
        }
        // The thread writes the full slot, then the partial one, in sequence
        // order, and returns; or it has already stopped on a failed write.
        thread_.join();
    }
    room_ = 0;
    data_ = nullptr;
    for (AsyncSlot& slot : slots_) {
        freeStreamBuffer(slot.buffer);
        slot.buffer = nullptr;
        slot.length = 0;
    }
    releaseFile();
    return created_ && !failed();
}

// Forces the data to the disk and closes the file. Deferred write errors
// (a full disk found at write-back) surface here, so they count as failures.
void AsyncFileWriter::releaseFile()
{
    if (file_ == plat::kNoFile)
        return;
    file_ = plat::kNoFile;
    if (!output_.closeFile())
        fail("Critical error writing file", output_.error());
}

// ---------------------------------------------------------------------------
// The stream thread

// The slot to write next, or -1. A full slot goes first (the older when both
// are full); a partial slot only when the stream is closing or flushing,
// which publishes the caller's partial slot last, so the order holds.
int AsyncFileWriter::chooseSlotToWrite() const
{
    const bool full0 = slots_[0].length == kAsyncBlockSize;
    const bool full1 = slots_[1].length == kAsyncBlockSize;
    if (full0 && full1)
        return slots_[0].sequence < slots_[1].sequence ? 0 : 1;
    if (full0)
        return 0;
    if (full1)
        return 1;
    if (closed_ || flushing_) {
        if (slots_[0].length != 0)
            return 0;
        if (slots_[1].length != 0)
            return 1;
    }
    return -1;
}

void AsyncFileWriter::threadLoop()
{
    for (;;) {
        int index;
        std::uint32_t length;
        {
            ScopedLock hold(&lock_);
            for (;;) {
                index = chooseSlotToWrite();
                if (index >= 0)
                    break;
                if (closed_) {
                    free_.release();
                    return;
                }
                // Cleared and waited for with no lock in between that could
                // let a signal slip: every signal is given under the lock
                // after the state it reports, so it comes after this clear.
                while (full_.wait(0)) {
                }
                lock_.leave();
                full_.wait();
                lock_.enter();
            }
            length = slots_[index].length;
        }
        // The caller leaves a slot alone while it holds data.
        AsyncSlot& slot = slots_[index];
        const std::int64_t written = plat::writeFile(file_, slot.buffer, length);
        const int osError = plat::errorCode();
        ScopedLock hold(&lock_);
        if (written == std::int64_t(length)) {
            bytesWritten_ += std::uint64_t(written);
            slot.length = 0;
            free_.release();
            continue;
        }
        closed_ = true;
        if (!failed_)
            formatStreamMessage(message_, "Critical error writing file", osError);
        failed_ = true;
        free_.release();
        return;
    }
}
