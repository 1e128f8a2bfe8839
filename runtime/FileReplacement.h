// Writing a file so that a failure leaves nothing behind.
//
//   FileReplacement out;
//   if (!out.open(u"/models/car.obj")) ...    // nothing was created
//   write to out.file() (or let a library write to out.path())
//   if (everything went well) ok = out.commit();   // car.obj now holds the new bytes
//   else out.discard();                            // car.obj is as it was
//
// The bytes go to a new file beside the target (same directory, hidden name
// ".<name>.part-<6 characters>"), which replaces the target by a rename only
// in commit(), after its data was forced to the disk and its handle closed
// without error. Until then an existing target keeps its contents and a new
// one does not appear; a failed or abandoned replacement removes its file.
// A target that may not be replaced is refused before anything is made (see
// plat::replacementRefusal): one that is not a regular file (a pipe, whose
// open would wait for a reader; a device, or a link to one), one the user
// may not write (a rename would go around its permission) and one in a
// folder the user may not write. A signal that ends the process (Ctrl-C,
// SIGTERM, SIGHUP) removes the new file first. Every writer of the program
// creates its output through this class (AsyncFileWriter does it for the
// streamed formats); a library that opens files itself is given path().
#pragma once

#include "platform/Platform.h"

#include <string>

class FileReplacement {
public:
    FileReplacement() = default;
    // discard() unless commit() was called.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the file to write for the target, named in UTF-16 or UTF-8.
    // False when it cannot be created or the target may not be replaced
    // (error() tells why: plat::replacementRefusal's reasons, or the OS
    // error; an unpaired surrogate in the name gives ENOENT): nothing exists
    // then.
    bool open(const char16_t* target);
    bool open(const char* utf8Target);

    bool isOpen() const { return replacement_.file != plat::kNoFile; }
    // The open handle of the file being written (kNoFile when not open).
    plat::FileHandle file() const { return replacement_.file; }
    // UTF-8 path of the file being written; empty before open().
    const std::string& path() const { return replacement_.writePath; }
    // UTF-8 path of the target (after following a link).
    const std::string& target() const { return replacement_.targetPath; }
    // The OS error of the last failure (plat::errorText gives its text).
    int error() const { return error_; }

    // Forces the data to the disk and closes the handle; the target is not
    // touched yet. False when either failed (deferred write errors of a full
    // disk show here); the file is kept for commit() to refuse or discard()
    // to remove. Nothing to do when already closed.
    bool closeFile();
    // closeFile() when still open, then the rename over the target. True
    // when the target now holds the written file. On failure the written
    // file is removed and the target keeps its former contents.
    bool commit();
    // Closes the handle and removes the written file; the target is left as
    // it was. Also fine when nothing is open.
    void discard();

private:
    plat::Replacement replacement_;
    bool closeFailed_ = false;
    int error_ = 0;
};
