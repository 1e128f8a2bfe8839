// Pieces shared by the asynchronous file streams (AsyncFileReader,
// AsyncFileWriter): the block size, the buffer slot, the background thread
// that calls back into its stream, file-name conversion and failure texts.
#pragma once

#include "runtime/ThreadBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Every stream buffer is one 1 MiB block; reads and writes are whole blocks
// except at the end of the file.
constexpr std::uint32_t kAsyncBlockSize = 0x100000;

// One of a stream's two buffers. length 0 means empty; sequence orders the
// blocks (the lower stamp is older). length and sequence change only under
// the stream's lock.
struct AsyncSlot {
    unsigned char* buffer = nullptr;  // 1 MiB huge block, null until allocated
    std::uint32_t length = 0;
    std::uint32_t sequence = 0;
};

// A stream's background thread: runs Stream::threadLoop() and is joined
// before the stream's members go away.
template <class Stream>
class AsyncStreamThread : public ThreadBase {
public:
    explicit AsyncStreamThread(Stream* stream) : ThreadBase(false), stream_(stream) {}
    ~AsyncStreamThread() override { join(); }

protected:
    void run() override { stream_->threadLoop(); }

private:
    Stream* stream_;
};

// Size of the message buffer a stream keeps for its failure text.
constexpr std::size_t kAsyncMessageSize = 200;

// Converts a NUL-terminated UTF-16 file name to the bytes the file system
// uses: UTF-8, except that an unpaired U+DC80..U+DCFF stands for the byte
// 80..FF of a name that is not UTF-8 (see runtime/Utf.h). False for null or
// for any other unpaired surrogate (no such file can exist).
bool utf16FileNameToUtf8(const char16_t* name, std::string& out);

// Allocates / frees a 1 MiB stream buffer (a huge block with 1 MiB
// committed, aligned to 1 MB). Null when out of memory.
unsigned char* allocStreamBuffer();
void freeStreamBuffer(unsigned char* buffer);

// Writes "what: <text of osError>" (or just what when osError is 0) into
// out, which holds kAsyncMessageSize bytes.
void formatStreamMessage(char* out, const char* what, int osError);
