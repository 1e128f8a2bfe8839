#include "runtime/AsyncFileReader.h"

#include <cstring>
#include <string>

namespace {

// Reads until the buffer is full or the file ends, so every block but the
// last is a whole 1 MiB. -1 on a read error.
std::int64_t readBlock(plat::FileHandle file, unsigned char* buffer)
{
    std::uint32_t done = 0;
    while (done < kAsyncBlockSize) {
        const std::int64_t n = plat::readFile(file, buffer + done, kAsyncBlockSize - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::uint32_t(n);
    }
    return done;
}

}  // namespace

AsyncFileReader::AsyncFileReader(const char16_t* fileName)
{
    std::string path;
    if (fileName == nullptr)
        return;
    if (!utf16FileNameToUtf8(fileName, path)) {
        fail("Cannot open file for reading (invalid file name)", 0);
        return;
    }
    file_ = plat::openFile(path.c_str(), plat::FileMode::Read);
    if (file_ == plat::kNoFile) {
        fail("Cannot open file for reading", plat::errorCode());
        return;
    }
    startReading();
}

bool AsyncFileReader::startReading()
{
    const std::int64_t size = plat::fileSize(file_);
    if (size < 0) {
        fail("Cannot read the file size", plat::errorCode());
        return false;
    }
    if (size == 0)
        return false;  // nothing to read: atEnd stays set
    fileSize_ = size;
    if (slots_[0].buffer == nullptr)
        slots_[0].buffer = allocStreamBuffer();
    // A file of at most one block needs one buffer only.
    if (size > std::int64_t(kAsyncBlockSize) && slots_[1].buffer == nullptr)
        slots_[1].buffer = allocStreamBuffer();
    if (slots_[0].buffer == nullptr || (size > std::int64_t(kAsyncBlockSize) && slots_[1].buffer == nullptr)) {
        fail("Not enough memory to read the file", 0);
        return false;
    }
    bytesRead_ = 0;
    nextSequence_ = 0;
    position_ = 0;
    length_ = 0;
    data_ = nullptr;
    consumedBefore_ = 0;
    current_ = 0;
    finished_ = false;
    atEnd_ = false;
    if (!thread_.start(0)) {
        finished_ = true;
        atEnd_ = true;
        fail("Cannot start the file reading thread", 0);
        return false;
    }
    return true;
}

AsyncFileReader::~AsyncFileReader()
{
    {
        ScopedLock hold(&lock_);
        finished_ = true;
    }
    if (thread_.isRunning())
        space_.release();
    thread_.join();
    for (AsyncSlot& slot : slots_) {
        freeStreamBuffer(slot.buffer);
        slot.buffer = nullptr;
    }
    if (file_ != plat::kNoFile)
        plat::closeFile(file_);
    file_ = plat::kNoFile;
}

bool AsyncFileReader::failed() const
{
    ScopedLock hold(&lock_);
    return failed_;
}

void AsyncFileReader::fail(const char* what, int osError)
{
    ScopedLock hold(&lock_);
    if (failed_)
        return;  // keep the first cause
    formatStreamMessage(message_, what, osError);
    failed_ = true;
}

unsigned char AsyncFileReader::getByteSlow()
{
    if (!nextBlock()) {
        atEnd_ = true;
        return 0;
    }
    return getBufferedByte();
}

std::uint32_t AsyncFileReader::bufferedBytes(const unsigned char*& data)
{
    if (position_ >= length_ && (atEnd_ || !nextBlock())) {
        atEnd_ = true;
        data = nullptr;
        return 0;
    }
    data = data_ + position_;
    return length_ - position_;
}

std::uint32_t AsyncFileReader::getBytes(void* buffer, std::uint32_t n)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < n && !atEnd_) {
        if (position_ == length_ && !nextBlock()) {
            atEnd_ = true;
            break;
        }
        std::uint32_t take = length_ - position_;
        if (take > n - done)
            take = n - done;
        std::memcpy(out + done, data_ + position_, take);
        position_ += take;
        done += take;
        if (position_ == length_)
            noteBlockUsedUp();
    }
    return done;
}

void AsyncFileReader::handBackCurrent()
{
    if (length_ == 0)
        return;
    ScopedLock hold(&lock_);
    slots_[current_].length = 0;
    consumedBefore_ += position_;
    position_ = 0;
    length_ = 0;
    data_ = nullptr;
    space_.release();
}

void AsyncFileReader::noteBlockUsedUp()
{
    // The last byte of the file has been returned when the thread will fill
    // nothing more and the other slot holds nothing.
    ScopedLock hold(&lock_);
    if (finished_ && slots_[1 - current_].length == 0)
        atEnd_ = true;
}

bool AsyncFileReader::nextBlock()
{
    handBackCurrent();
    ScopedLock hold(&lock_);
    while (slots_[0].length == 0 && slots_[1].length == 0) {
        if (finished_)
            return false;
        // Every decision is made again under the lock after the wait, so a
        // stale wake-up does no harm; clearing it keeps the wait honest.
        while (dataReady_.wait(0)) {
        }
        lock_.leave();
        dataReady_.wait();
        lock_.enter();
    }
    if (slots_[0].length != 0 && slots_[1].length != 0)
        current_ = slots_[0].sequence < slots_[1].sequence ? 0 : 1;
    else
        current_ = slots_[0].length != 0 ? 0 : 1;
    data_ = slots_[current_].buffer;
    length_ = slots_[current_].length;
    position_ = 0;
    return true;
}

void AsyncFileReader::threadLoop()
{
    for (;;) {
        {
            ScopedLock hold(&lock_);
            if (finished_) {
                dataReady_.release();
                return;
            }
        }
        for (int index = 0; index < 2; ++index) {
            if (!fillSlot(index))
                return;
        }
        space_.wait();
    }
}

// Fills slot index when it is empty. False when the thread must stop.
bool AsyncFileReader::fillSlot(int index)
{
    AsyncSlot& slot = slots_[index];
    {
        ScopedLock hold(&lock_);
        if (slot.length != 0 || slot.buffer == nullptr)
            return true;
    }
    const std::int64_t n = readBlock(file_, slot.buffer);
    const int osError = n < 0 ? plat::errorCode() : 0;
    ScopedLock hold(&lock_);
    if (finished_) {  // closing
        dataReady_.release();
        return false;
    }
    if (n <= 0) {
        // Reached only before the file's size was read: a read error or a
        // file that shrank under us.
        if (n < 0)
            formatStreamMessage(message_, "Critical error reading file", osError);
        else
            formatStreamMessage(message_, "Critical error reading file: the file ended early", 0);
        failed_ = true;
        finished_ = true;
        dataReady_.release();
        return false;
    }
    slot.sequence = nextSequence_++;
    slot.length = std::uint32_t(n);
    bytesRead_ += std::uint64_t(n);
    if (bytesRead_ >= std::uint64_t(fileSize_))
        finished_ = true;
    dataReady_.release();
    return !finished_;
}
