// Writes a file one byte at a time while a background thread writes the
// previous 1 MiB block to the disk.
#pragma once

#include "platform/Platform.h"
#include "runtime/AsyncFile.h"
#include "runtime/FileReplacement.h"

#include <cstddef>
#include <cstdint>
#include <string>

class RefString;

// Two 1 MiB slots: the caller fills one while the thread drains the other.
// The threads meet only when a block is full, under one lock and two
// semaphores capped at 1; the caller's byte path touches only its current
// slot.
//
// The put operations report nothing: after a failure (the file could not be
// created, a write failed, memory ran out) the stream is closed and further
// output is dropped. The owner learns of it from flush() and close(), which
// return false, or from failed() and message(); nothing here shows a message,
// since the stream runs on the worker thread.
//
// The output replaces its file only when complete (FileReplacement): the
// bytes go to a new file beside it, which close() renames over the named
// file once every byte reached the disk. A stream that failed, or that its
// owner discards, removes that file: an existing file keeps its contents and
// a new one never appears. A target that may not be replaced (a pipe, a
// device, a file or folder the user may not write) is not created.
class AsyncFileWriter {
public:
    // Starts writing the output for the file named in UTF-16. When it cannot
    // be created, closed() is set at once. A null name gives a closed stream.
    explicit AsyncFileWriter(const char16_t* fileName);
    // close(), ignoring its result: an owner that needs to know calls close()
    // itself before the stream is destroyed, and one that has given up on
    // the output calls discard().
    ~AsyncFileWriter();
    AsyncFileWriter(const AsyncFileWriter&) = delete;
    AsyncFileWriter& operator=(const AsyncFileWriter&) = delete;

    void putChar(unsigned char byte)
    {
        if (length_ < room_) {
            data_[length_++] = byte;
            if (length_ == kAsyncBlockSize)
                publishFullBlock();
            return;
        }
        putCharSlow(byte);
    }
    // The bytes before the terminator, untranslated.
    void putString(const char* text);
    // count bytes, untranslated (they may include 0, 10 and 13).
    void putBytes(const void* bytes, std::size_t count);
    // The string's bytes; while crlf() is set, a 13 is written before each 10.
    AsyncFileWriter& putRefString(const RefString& text);
    // The decimal digits of value, most significant first, no sign or padding.
    AsyncFileWriter& putUnsigned(std::uint32_t value);

    // Gives the caller an empty slot once its current one is full. False when
    // the stream is closed (output is then dropped).
    bool nextBlock();
    // Writes everything put so far and forces it to the disk. False when
    // anything failed since the stream was created.
    bool flush();
    // Writes what is buffered, stops the thread, forces the data to the disk
    // and closes the file, without replacing the named file yet: an owner
    // that writes several files finishes them all before it closes any.
    // True only when the file was created and every byte put has reached
    // it. Later calls return the first one's result.
    bool finish();
    // finish(), then the output replaces the named file. True only when the
    // file was created, every byte put has reached it and it now stands
    // under its name; otherwise the output is removed and the named file
    // keeps what it held. A second call returns the first one's result.
    bool close();
    // Gives the output up: it is removed and the named file keeps what it
    // held. Nothing to do after close().
    void discard();
    // UTF-8 path of the file the bytes go to until close(); empty when
    // nothing was created.
    const std::string& writePath() const { return output_.path(); }

    // No more data is accepted (not created, failed, or closed).
    bool closed() const;
    // Creating, allocating, writing or forcing to disk failed.
    bool failed() const;
    // The failure text, or "" when nothing failed.
    const char* message() const { return message_; }
    // Whether putRefString() writes line feeds as 13 10 (set by default).
    bool crlf() const { return crlf_; }
    void setCrlf(bool on) { crlf_ = on; }

private:
    friend class AsyncStreamThread<AsyncFileWriter>;

    bool startWriting();
    void putCharSlow(unsigned char byte);
    void publishFullBlock();
    bool takeNextBlock();
    void publishPartialBlock();
    void waitForDrainedSlots();
    void threadLoop();
    int chooseSlotToWrite() const;
    void fail(const char* what, int osError);
    void releaseFile();

    int current_ = 0;  // slot the caller fills
    AsyncSlot slots_[2];
    std::uint32_t nextSequence_ = 0;
    bool closed_ = true;  // set until writing starts
    bool failed_ = false;
    bool flushing_ = false;  // the thread also writes a partial slot
    bool crlf_ = true;

    // The caller's copy of its current slot, so the byte path takes no lock.
    // room_ is the block size while output is accepted and 0 once it is
    // dropped.
    unsigned char* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t room_ = 0;

    AsyncStreamThread<AsyncFileWriter> thread_{this};
    plat::Semaphore full_{0, 1};          // a slot is full, the caller waits, or closing
    plat::Semaphore free_{0, 1};          // the thread wrote a slot or stopped
    mutable plat::CriticalSection lock_;  // slots, sequence and the flags

    FileReplacement output_;
    plat::FileHandle file_ = plat::kNoFile;  // output_'s handle while the thread may write
    std::uint64_t bytesWritten_ = 0;         // by the thread
    bool created_ = false;
    bool finishedClose_ = false;  // finish() ran
    bool committed_ = false;      // close() replaced the named file
    bool discarded_ = false;      // the output was removed
    char message_[kAsyncMessageSize] = {};
};
