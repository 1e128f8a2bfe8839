// Byte and line input of the file readers, over an AsyncFileReader.
//
//   AsyncFileReader file(path);
//   if (file.atEnd()) { report "cannot open"; return; }
//   ReaderInput in(file);
//   RefString line;
//   while (!in.atEnd()) {
//       readLine(in, line);           // line text without its line end
//       ... in.lineCount is the 1-based number of a terminated line ...
//   }
//
// Line ends (readLine): LF, CR, CR LF and LF CR each end one line; CR CR ends
// two lines (the second CR comes back as LF); a NUL or 0xFF byte ends a line
// without counting a line end; a last line without a line end is still
// delivered. To tell a pair from a single line end readLine reads one byte
// ahead; a byte that belongs to the next line is kept in the ReaderInput and
// delivered first by the next readLine or readBytes, so the bytes of the file
// come out in order and each once. Test in.atEnd(), not file.atEnd(): the
// file can be at its end while one byte is still held here.
//
// A text header followed by a binary body (PLY) reads its lines with
// readHeaderLine, which stops exactly after each line's own end: the first
// byte of the body is never taken as part of a line end nor altered.
//
// A read error in the middle of the file ends the input as the end of the
// file does (AsyncFileReader::failed() tells the two apart).
#pragma once

#include "runtime/RefString.h"

#include <cstdint>

class AsyncFileReader;

struct ReaderInput {
    explicit ReaderInput(AsyncFileReader& f) : file(f) {}

    // No byte is left, neither in the file nor held back here.
    bool atEnd() const;
    // Bytes taken from the file so far (progress in kB is derived from it).
    std::uint64_t consumed() const;

    AsyncFileReader& file;
    // Line ends consumed by readLine / readHeaderLine.
    std::uint32_t lineCount = 0;
    // One byte read ahead by readLine, delivered first by the next read.
    bool hasPushedBack = false;
    std::uint8_t pushedBack = 0;

    // Line-end convention seen by readHeaderLine: once a CR was followed by
    // something other than LF, CR alone ends lines and is not looked past.
    bool loneCrLineEnds = false;
};

// Copies up to n bytes into buffer; fewer only at the end of the input.
std::uint32_t readBytes(ReaderInput& in, void* buffer, std::uint32_t n);

// Replaces line with the next line of the input (see above), reusing line's
// block when it is the only owner.
void readLine(ReaderInput& in, RefString& line);

// As readLine, but a line ends at LF, CR LF or CR without reading past its
// end: LF is never paired with a following CR, and CR looks one byte ahead
// only while the input has not shown lone-CR line ends. NUL and 0xFF end a
// line as in readLine.
void readHeaderLine(ReaderInput& in, RefString& line);

// The part of the UTF-16 path between the last '/' or '\' before end and end
// (end null: the terminating 0). A path without separator gives all of it.
WideRefString fileNameOf(const char16_t* path, const char16_t* end = nullptr);
