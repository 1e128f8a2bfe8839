/*
 * Carries one replacement at a time from open() to commit() or discard(), with replacement_ as its
 * state. A set handle means the file is still open; a non-empty writePath means a file awaits the
 * rename or removal. Both ways out reset that state, so the destructor's discard() does nothing
 * after a successful commit().
 */
#include "runtime/FileReplacement.h"

#include "runtime/AsyncFile.h"

#include <cerrno>

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::open(const char16_t* target)
{
    std::string utf8;
    if (!utf16FileNameToUtf8(target, utf8)) {
        discard();
        error_ = ENOENT;
        return false;
    }
    return open(utf8.c_str());
}

bool FileReplacement::open(const char* utf8Target)
{
    discard();
    closeFailed_ = false;
    error_ = 0;
    if (!plat::openReplacement(utf8Target, replacement_)) {
        error_ = plat::errorCode();
        replacement_ = plat::Replacement();
        return false;
    }
    return true;
}

bool FileReplacement::closeFile()
{
    if (replacement_.file == plat::kNoFile)
        return !closeFailed_;
    bool ok = plat::flushFile(replacement_.file);
    if (!ok)
        error_ = plat::errorCode();
    // The handle is closed even after a failed flush, but error_ then keeps the flush's error, the
    // earlier cause.
    if (!plat::closeFile(replacement_.file) && ok) {
        error_ = plat::errorCode();
        ok = false;
    }
    replacement_.file = plat::kNoFile;
    // Remembered because a later commit() finds no handle and must still refuse.
    closeFailed_ = !ok;
    return ok;
}

bool FileReplacement::commit()
{
    if (replacement_.writePath.empty())
        return false;  // never opened, or already done
    if (!closeFile()) {
        discard();
        return false;
    }
    if (!plat::commitReplacement(replacement_)) {
        error_ = plat::errorCode();
        discard();
        return false;
    }
    replacement_ = plat::Replacement();
    return true;
}

void FileReplacement::discard()
{
    if (replacement_.file != plat::kNoFile)
        plat::closeFile(replacement_.file);
    if (!replacement_.writePath.empty())
        plat::discardReplacement(replacement_);
    replacement_ = plat::Replacement();
}
