// Lines of an OBJ file, straight from the file's read-ahead blocks.
//
// OBJ files of hundreds of megabytes are common, so the parser does not copy
// every line into a string: a line that lies inside one block is handed out
// in place, and only a line that straddles two blocks (or the last line of a
// file without a line end) is gathered in a buffer of its own.
//
// Line ends follow readLine (formats/ReaderInput.h): LF, CR, CR LF and LF CR
// each end one line; CR CR and LF LF end two lines, and the second of
// them never pairs with a byte after it (LF LF CR ends three); a NUL or 0xFF byte ends a line; a last
// line without a line end is still delivered. The byte at *end of a
// delivered line is always one that ends every token and number of the OBJ
// grammar (a line end, NUL, 0xFF, or the gathering buffer's terminating NUL),
// so the statement parsers may read up to and including *end.
//
// A line whose first byte begins no statement the parser reads (a comment,
// a blank, `l`, `p` ...) is never gathered: when it straddles two blocks it
// is delivered as its first byte alone, however long it is, so that a
// gigabyte of comment costs no memory.
#pragma once

#include "runtime/PooledArray.h"

#include <cstdint>

class AsyncFileReader;

class ObjLineSource {
public:
    explicit ObjLineSource(AsyncFileReader& file) : file_(file) {}
    ObjLineSource(const ObjLineSource&) = delete;
    ObjLineSource& operator=(const ObjLineSource&) = delete;

    // The next line, [begin, end) without its line end; valid until the next
    // call. False at the end of the file. A line that does not fit in memory
    // is cut short (the rest of it is still consumed).
    bool next(const char*& begin, const char*& end);

    // Bytes of the file consumed so far (for kB progress).
    std::uint64_t consumed() const;

private:
    bool refill();
    void gather(const unsigned char* from, const unsigned char* to);
    void deliverGathered(const char*& begin, const char*& end);

    AsyncFileReader& file_;
    const unsigned char* data_ = nullptr;  // current span of the file's block
    std::uint32_t size_ = 0;
    std::uint32_t pos_ = 0;
    // The LF or CR that ended the previous line, which pairs with a
    // following CR or LF (0: none).
    unsigned char pendingEnd_ = 0;
    bool atEnd_ = false;
    PooledArray<char> gathered_;  // a line that crosses a block boundary, NUL-terminated
    bool gatherUsed_ = false;     // gathered_ was handed out by the last call
    bool skipping_ = false;       // the line being gathered is one nobody reads
};
