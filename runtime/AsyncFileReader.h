// Reads a file one byte at a time while a background thread reads the next
// 1 MiB block from the disk.
#pragma once

#include "platform/Platform.h"
#include "runtime/AsyncFile.h"

#include <cstdint>

// Two 1 MiB slots: the caller consumes one while the thread fills the other,
// so at most two blocks are read ahead. The threads meet only at block
// changes, under one lock and two semaphores capped at 1; the caller's byte
// path touches only its current slot. Nothing here shows a message: a failure
// is recorded (failed(), message()) for the caller to report on its own
// thread.
//
// Use: construct, and when atEnd() is already set the file cannot be read (or
// is empty: failed() tells which). Otherwise call getByte() while atEnd() is
// clear, then check failed(): a read error or a file that shrank ends the
// stream early, the byte returned at that point is 0.
class AsyncFileReader {
public:
    // Opens an existing file (name in UTF-16; null gives a stream that is at
    // its end) and starts reading it.
    explicit AsyncFileReader(const char16_t* fileName);
    // Stops the thread (a read in progress completes first) and releases the
    // buffers and the file.
    ~AsyncFileReader();
    AsyncFileReader(const AsyncFileReader&) = delete;
    AsyncFileReader& operator=(const AsyncFileReader&) = delete;

    // The next byte of the file; 0 once no data will come (atEnd() is then
    // set).
    unsigned char getByte()
    {
        if (position_ < length_)
            return getBufferedByte();
        return getByteSlow();
    }
    // The fast path of getByte(). Precondition: the current block still holds
    // a byte. Sets atEnd() when it returns the last byte of the file.
    unsigned char getBufferedByte()
    {
        const unsigned char byte = data_[position_++];
        if (position_ == length_)
            noteBlockUsedUp();
        return byte;
    }
    // Copies up to n bytes into buffer, as n calls of getByte() would
    // deliver them, but a block span at a time (binary readers). Fewer than n
    // only when no data will come (atEnd() is then set).
    std::uint32_t getBytes(void* buffer, std::uint32_t n);
    // Hands back what is left of the current block and makes the oldest
    // filled block current, waiting for the thread when none is filled yet.
    // False when no data will come.
    bool nextBlock();

    // For scanners that look at many bytes at once (the OBJ parser): points
    // data at the bytes of the current block not consumed yet, taking the
    // next block when the current one is used up, and returns their count;
    // 0 (data null, atEnd() set) when no data will come. The bytes stay valid
    // until the block is left (skipBuffered to its end, then the next
    // bufferedBytes or getByte).
    std::uint32_t bufferedBytes(const unsigned char*& data);
    // Consumes n of the bytes that bufferedBytes returned (n at most their
    // count). Sets atEnd() when they were the last bytes of the file.
    void skipBuffered(std::uint32_t n)
    {
        position_ += n;
        if (n != 0 && position_ == length_)
            noteBlockUsedUp();
    }

    // The caller has received the last byte, or there is nothing to read.
    bool atEnd() const { return atEnd_; }
    // Bytes returned to the caller so far.
    std::uint64_t consumed() const { return consumedBefore_ + position_; }
    // Size of the file when it was opened, in bytes (0 when not open).
    std::int64_t fileSize() const { return fileSize_; }
    // Opening, allocating or reading failed, or the file ended before its
    // size. Safe to ask at any time.
    bool failed() const;
    // The failure text, or "" when nothing failed. Stable once failed() has
    // been seen true.
    const char* message() const { return message_; }

private:
    friend class AsyncStreamThread<AsyncFileReader>;

    bool startReading();
    unsigned char getByteSlow();
    void handBackCurrent();
    void noteBlockUsedUp();
    void threadLoop();
    bool fillSlot(int index);
    void fail(const char* what, int osError);

    int current_ = 0;  // slot the caller consumes
    AsyncSlot slots_[2];
    std::uint32_t nextSequence_ = 0;  // stamp of the next block the thread fills

    // The caller's copy of the current slot, so the byte path takes no lock.
    const unsigned char* data_ = nullptr;
    std::uint32_t position_ = 0;        // read position in the current slot
    std::uint32_t length_ = 0;          // the current slot's length (0: none held)
    std::uint64_t consumedBefore_ = 0;  // bytes of the blocks handed back

    AsyncStreamThread<AsyncFileReader> thread_{this};
    plat::Semaphore space_{0, 1};         // the caller handed a slot back
    plat::Semaphore dataReady_{0, 1};     // the thread filled a slot or finished
    mutable plat::CriticalSection lock_;  // slots, sequence, finished_, failed_

    plat::FileHandle file_ = plat::kNoFile;
    std::int64_t fileSize_ = 0;
    std::uint64_t bytesRead_ = 0;  // by the thread
    bool atEnd_ = true;            // caller's thread only
    bool finished_ = true;         // the thread has stopped or must stop
    bool failed_ = false;
    char message_[kAsyncMessageSize] = {};
};
