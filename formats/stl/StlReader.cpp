// The bodies of ascii and binary STL files: facets into the reader's list.
#include "formats/stl/StlReader.h"

#include "formats/TextUtil.h"
#include "model/MeshCore.h"
#include "runtime/AsyncFileReader.h"
#include "runtime/FourCharTag.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kProgressLines = 4096;
constexpr std::uint32_t kProgressFacets = 4096;
constexpr std::uint32_t kBinaryRecord = 50;
// A record whose attribute word is missing still has its corners.
constexpr std::uint32_t kRecordCorners = 48;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* s)
{
    while (isBlank(*s))
        ++s;
    return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// When s begins with the lower-case keyword in any letter case, the text
// after it; else null. Keywords are prefixes: "solidx" begins with "solid".
const char* afterKeyword(const char* s, const char* keyword)
{
    for (; *keyword != 0; ++s, ++keyword) {
        if (lowerAscii(*s) != *keyword)
            return nullptr;
    }
    return s;
}

// Length of text without its trailing blanks.
std::uint32_t trimmedLength(const char* text, std::uint32_t length)
{
    while (length > 0 && isBlank(text[length - 1]))
        --length;
    return length;
}

bool finiteCorners(const StlFacet& facet)
{
    for (const auto& corner : facet.corner) {
        for (float x : corner) {
            if (!std::isfinite(x))
                return false;
        }
    }
    return true;
}

std::uint32_t readLe32(const std::uint8_t* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

float readFloatLe(const std::uint8_t* b)
{
    const std::uint32_t bits = readLe32(b);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// readBytes a block span at a time (binary records).
std::uint32_t readSpan(ReaderInput& in, std::uint8_t* out, std::uint32_t n)
{
    if (in.hasPushedBack)
        return readBytes(in, out, n);
    std::uint32_t got = 0;
    while (got < n) {
        const unsigned char* data;
        const std::uint32_t available = in.file.bufferedBytes(data);
        if (available == 0)
            break;
        const std::uint32_t take = available < n - got ? available : n - got;
        std::memcpy(out + got, data, take);
        in.file.skipBuffered(take);
        got += take;
    }
    return got;
}

}  // namespace

bool StlReader::abortNow()
{
    if (!progress.stopOnAbortRequest())
        return false;
    failed = true;
    aborted = true;
    return true;
}

void StlReader::beginStep(const char* tag, const char* text, const char* format, std::uint32_t maximum)
{
    progress.beginTask(fourCharTag(tag), text);
    progress.setTaskFormat(format);
    progress.setMaximum(maximum);
    progress.setAbortable(true);
}

StlFacet* StlReader::pushFacet()
{
    if (facetCount >= MeshCore::kFaceLimit) {
        // Counted for the "too many faces" message, never stored.
        if (facetCount != 0xFFFFFFFFu)
            ++facetCount;
        return nullptr;
    }
    StlFacet* facet = facets.emplaceBack();
    if (facet == nullptr) {
        failed = true;
        return nullptr;
    }
    ++facetCount;
    return facet;
}

void StlReader::popFacet()
{
    if (facets.count == 0)
        return;
    facets.popBack();
    --facetCount;
}

void StlReader::compareSolidName(const char* text, StlMessage index, std::int32_t line)
{
    const std::uint32_t length = trimmedLength(text, std::uint32_t(std::strlen(text)));
    if (length == 0)
        return;
    if (length != solidName.length() || std::memcmp(text, solidName.c_str(), length) != 0)
        report(index, line);
}

bool StlReader::readAscii(ReaderInput& in)
{
    if (in.atEnd()) {
        report(StlInvalidFile, 0);
        return false;
    }
    beginStep("ISRA", "Reading input file", "%s: %u kB of %u kB done",
              std::uint32_t(std::uint64_t(in.file.fileSize()) >> 10));

    // The rest of the first line names the solid.
    readLine(in, line_);
    const char* name = skipBlanks(line_.c_str());
    const std::uint32_t nameLength = trimmedLength(name, std::uint32_t(std::strlen(name)));
    if (nameLength != 0)
        solidName = RefString(name, nameLength);

    std::uint32_t progressLine = in.lineCount;
    while (!in.atEnd() && !failed) {
        if (in.lineCount - progressLine >= kProgressLines) {
            progressLine = in.lineCount;
            progress.setValue(std::uint32_t(in.consumed() >> 10));
            if (abortNow())
                break;
        }
        readLine(in, line_);
        const char* cursor = skipBlanks(line_.c_str());
        const std::int32_t line = std::int32_t(lineNumber(in));
        switch (lowerAscii(*cursor)) {
        case 'e': {
            const char* rest = afterKeyword(cursor, "endsolid");
            if (rest == nullptr)
                report(StlInvalidLine, line);
            else
                compareSolidName(skipBlanks(rest), StlEndsolidName, line);
            break;
        }
        case 'f': (void)parseFacet(in, cursor); break;
        case 's': {
            // A further solid joins the same mesh.
            const char* rest = afterKeyword(cursor, "solid");
            if (rest == nullptr)
                report(StlInvalidLine, line);
            else
                compareSolidName(skipBlanks(rest), StlMultipleSolids, line);
            break;
        }
        default:
            // "outer loop" and "vertex" lines outside a facet, blank lines
            // and anything else are passed over.
            break;
        }
    }
    return !failed;
}

bool StlReader::parseFacet(ReaderInput& in, const char* cursor)
{
    const char* rest = afterKeyword(cursor, "facet");
    if (rest == nullptr) {
        report(StlFacetExpected, std::int32_t(lineNumber(in)));
        return false;
    }
    if (isBlank(*rest)) {
        const char* numbers = afterKeyword(skipBlanks(rest), "normal");
        float normal[3];
        if (numbers != nullptr && parseFloats3(numbers, normal) != 3)
            report(StlInvalidNormal, std::int32_t(lineNumber(in)));
    }

    readLine(in, line_);
    const char* outer = afterKeyword(skipBlanks(line_.c_str()), "outer");
    if (outer == nullptr || !isBlank(*outer) || afterKeyword(skipBlanks(outer), "loop") == nullptr) {
        report(StlOuterLoopExpected, std::int32_t(lineNumber(in)));
        return false;
    }
    if (!readFacetVertices(in))
        return false;

    // From here on the facet is kept whatever follows.
    readLine(in, line_);
    if (afterKeyword(skipBlanks(line_.c_str()), "endloop") == nullptr) {
        report(StlEndloopExpected, std::int32_t(lineNumber(in)));
        return false;
    }
    readLine(in, line_);
    if (afterKeyword(skipBlanks(line_.c_str()), "endfacet") == nullptr) {
        report(StlEndfacetExpected, std::int32_t(lineNumber(in)));
        return false;
    }
    return true;
}

// The three "vertex" lines. False when one is missing or short (the facet
// is dropped); a facet with coordinates that are not finite numbers is
// dropped too, but its remaining lines are still read as part of it.
bool StlReader::readFacetVertices(ReaderInput& in)
{
    StlFacet facet;
    for (auto& corner : facet.corner) {
        readLine(in, line_);
        const char* numbers = afterKeyword(skipBlanks(line_.c_str()), "vertex");
        if (numbers == nullptr) {
            report(StlVertexExpected, std::int32_t(lineNumber(in)));
            return false;
        }
        if (parseFloats3(numbers, corner) != 3) {
            report(StlInvalidVertex, std::int32_t(lineNumber(in)));
            return false;
        }
    }
    if (!finiteCorners(facet)) {
        report(StlBadCoordinates, std::int32_t(lineNumber(in)));
        return true;
    }
    if (StlFacet* slot = pushFacet())
        *slot = facet;
    return true;
}

bool StlReader::readBinary(ReaderInput& in)
{
    if (in.atEnd())
        return false;
    beginStep("ISRB", "Reading input file", "%s: %u kB of %u kB done",
              std::uint32_t(std::uint64_t(in.file.fileSize()) >> 10));

    std::uint8_t countBytes[4];
    if (readBytes(in, countBytes, 4) != 4)
        return false;
    const std::uint32_t declared = readLe32(countBytes);

    // What the file can hold after the count: whole records, plus a last one
    // that lacks only its attribute word.
    const std::uint64_t size = std::uint64_t(in.file.fileSize());
    const std::uint64_t remaining = size > in.consumed() ? size - in.consumed() : 0;
    const std::uint64_t available = remaining / kBinaryRecord + (remaining % kBinaryRecord >= kRecordCorners ? 1 : 0);
    // The count decides where the facets end (bytes after them are not
    // facets); a count of 0 in front of records was never filled in.
    const std::uint64_t wanted = declared != 0 ? declared : available;
    const std::uint64_t expected = wanted < available ? wanted : available;
    if (expected > MeshCore::kFaceLimit) {
        facetCount = std::uint32_t(expected > 0xFFFFFFFFu ? 0xFFFFFFFFu : expected);
        return true;
    }
    if (!facets.reserve(0, std::uint32_t(expected))) {
        failed = true;
        return false;
    }

    std::uint64_t records = 0;
    std::uint8_t record[kBinaryRecord];
    while (records < wanted && !failed) {
        if ((records % kProgressFacets) == 0) {
            progress.setValue(std::uint32_t(in.consumed() >> 10));
            if (abortNow())
                break;
        }
        const std::uint32_t got = readSpan(in, record, kBinaryRecord);
        if (got < kRecordCorners)
            break;
        ++records;
        StlFacet facet;
        for (int k = 0; k < 9; ++k)
            facet.corner[k / 3][k % 3] = readFloatLe(record + 12 + 4 * k);
        if (!finiteCorners(facet))
            report(StlBadCoordinates, 0);
        else if (StlFacet* slot = pushFacet())
            *slot = facet;
        if (got < kBinaryRecord)
            break;
    }
    if (!aborted && records < wanted && declared != 0) {
        // "<read> of its <declared>": the header's count is unsigned and may
        // take all 32 bits, which a message's number argument cannot hold.
        char text[48];
        char* end = std::to_chars(text, text + 20, records).ptr;
        static constexpr char kOfIts[] = " of its ";
        std::memcpy(end, kOfIts, sizeof kOfIts - 1);
        end = std::to_chars(end + sizeof kOfIts - 1, text + sizeof text - 1, declared).ptr;
        *end = '\0';
        reporter.reportText(StlTruncated, 0, 0, text);
    }
    return !failed;
}
