// Ascii PLY bodies: one record per line, values separated by blanks, a list
// written as its count followed by its items.
//
// bodyLine counts every line read after "end_header" (the first body line is
// line 1); it is the line of every message. A bad vertex line keeps its
// vertex (unread coordinates 0); a bad face line is reported and skipped, and
// the faces after it are still read.
#include "formats/ply/PlyReader.h"

#include "formats/ReaderInput.h"
#include "formats/TextUtil.h"
#include "model/Tags.h"
#include "runtime/AsyncFileReader.h"

namespace {

constexpr ProgressStepTag kStepVertices = makeTag("IPAV");
constexpr ProgressStepTag kStepFaces = makeTag("IPAF");
constexpr const char* kRecordFormat = "%s: %u of %u done";

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

// Past one token and the blanks after it.
inline const char* skipToken(const char* p)
{
    while (*p != 0 && !isBlank(*p))
        ++p;
    return skipBlanks(p);
}

// An integer token: blanks, one optional sign with no blank after it, then
// decimal digits or "0x" and hexadecimal digits. The token ends at the first
// character that is not a digit of its base. False (cursor unchanged) when
// no digit follows. Values saturate far outside the int32 range, so that
// an overlong number stays out of range instead of wrapping.
bool parseIntegerToken(const char*& cursor, std::int64_t& value)
{
    const char* p = skipBlanks(cursor);
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    constexpr std::int64_t kCap = std::int64_t(1) << 40;
    std::int64_t v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        for (;; ++p) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            if (v < kCap)
                v = v * 16 + d;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (v < kCap)
                v = v * 10 + (*p - '0');
        }
    }
    value = negative ? -v : v;
    cursor = p;
    return true;
}

template <typename Real>
unsigned parseTriple(const char* text, Real* out);
template <>
unsigned parseTriple<float>(const char* text, float* out)
{
    return parseFloats3(text, out);
}
template <>
unsigned parseTriple<double>(const char* text, double* out)
{
    return parseDoubles3(text, out);
}

template <typename Real>
class AsciiBody {
public:
    AsciiBody(PlyReader& reader, ReaderInput& in) : r_(reader), in_(in) {}

    bool run()
    {
        for (std::uint32_t i = 0; i < r_.elements.count; ++i) {
            const PlyElement& e = r_.elements.items[i];
            bool ok;
            if (std::int32_t(i) == r_.vertexElement)
                ok = readVertices(e);
            else if (std::int32_t(i) == r_.faceElement)
                ok = readFaces(e);
            else
                ok = skipElement(e);
            if (!ok)
                return false;
        }
        return true;
    }

private:
    enum class Skip { BlankLines, EmptyLines };

    // The next record line: lines that are empty (or, for BlankLines, hold
    // only blanks) are skipped. False when the input ends first.
    bool nextRecordLine(Skip skip)
    {
        for (;;) {
            if (in_.atEnd())
                return false;
            readLine(in_, line_);
            ++r_.bodyLine;
            const char* text = line_.c_str();
            if (skip == Skip::BlankLines)
                text = skipBlanks(text);
            if (*text != 0)
                return true;
        }
    }

    // The input ended after recordsRead whole records of e.
    bool truncated(const PlyElement& e, std::int32_t recordsRead)
    {
        if (in_.file.failed())
            r_.reportStreamFailure(in_);
        else
            r_.reportTruncated(e, std::uint32_t(recordsRead), r_.bodyLine);
        return false;
    }

    bool skipElement(const PlyElement& e)
    {
        for (std::int32_t record = 0; record < e.count; ++record) {
            if (!nextRecordLine(Skip::EmptyLines))
                return truncated(e, record);
        }
        return true;
    }

    // Moves the cursor past the values of properties [from, to): a scalar is
    // one token, a list its count and that many items. False when a list
    // count is no number.
    static bool skipValues(const PlyElement& e, std::uint32_t from, std::uint32_t to, const char*& p)
    {
        for (std::uint32_t i = from; i < to; ++i) {
            if (!e.properties.items[i].isList) {
                p = skipToken(p);
                continue;
            }
            std::int64_t count = 0;
            if (!parseIntegerToken(p, count) || count < 0)
                return false;
            p = skipBlanks(p);
            for (std::int64_t k = 0; k < count && *p != 0; ++k)
                p = skipToken(p);
        }
        return true;
    }

    bool readVertices(const PlyElement& e)
    {
        r_.progress.beginTask(kStepVertices, "Reading ascii vertices");
        r_.progress.setTaskFormat(kRecordFormat);
        r_.progress.setMaximum(std::uint32_t(e.count));
        r_.verticesRead = 0;
        // A record is at least a character and a line end.
        r_.template reserveVertices<Real>(e, 2);
        // x, y, z as three neighbouring scalars after scalars only: skip to x
        // and read the three numbers in one call.
        bool run = e.xyz[1] == e.xyz[0] + 1 && e.xyz[2] == e.xyz[0] + 2;
        for (std::int32_t i = 0; i < e.xyz[0]; ++i)
            run = run && !e.properties.items[i].isList;
        for (std::int32_t record = 0; record < e.count; ++record) {
            if (!nextRecordLine(Skip::BlankLines))
                return truncated(e, record);
            Real v[3] = {0, 0, 0};
            const unsigned got = run ? readRun(e, v) : readEach(e, v);
            const double xyz[3] = {double(v[0]), double(v[1]), double(v[2])};
            if (!r_.template appendVertex<Real>(xyz, got < 3))
                return false;
            if ((record & 4095) == 0)
                r_.progress.setValue(r_.verticesRead);
        }
        return true;
    }

    unsigned readRun(const PlyElement& e, Real* v)
    {
        const char* p = skipBlanks(line_.c_str());
        for (std::int32_t i = 0; i < e.xyz[0]; ++i)
            p = skipToken(p);
        return parseTriple<Real>(p, v);
    }

    // x, y and z wherever they stand: walk the values property by property.
    unsigned readEach(const PlyElement& e, Real* v)
    {
        const char* p = skipBlanks(line_.c_str());
        unsigned got = 0;
        for (std::uint32_t i = 0; i < e.properties.count; ++i) {
            for (int k = 0; k < 3; ++k) {
                if (e.xyz[k] != std::int32_t(i))
                    continue;
                Real value[3] = {0, 0, 0};
                if (*p != 0 && parseTriple<Real>(p, value) >= 1) {
                    v[k] = value[0];
                    ++got;
                }
            }
            if (!skipValues(e, i, i + 1, p))
                break;
        }
        return got;
    }

    bool readFaces(const PlyElement& e)
    {
        r_.progress.beginTask(kStepFaces, "Reading ascii faces");
        r_.progress.setTaskFormat(kRecordFormat);
        r_.progress.setMaximum(std::uint32_t(e.count));
        std::uint32_t facesRead = 0;
        if (!r_.template reserveFaces<Real>(e, 2))
            return false;
        for (std::int32_t record = 0; record < e.count; ++record) {
            if (!nextRecordLine(Skip::EmptyLines))
                return truncated(e, record);
            readFaceLine(e);
            if (r_.outOfMemory)
                return false;
            ++facesRead;
            if ((record & 4095) == 0)
                r_.progress.setValue(facesRead);
        }
        return true;
    }

    // One face line. Without a recognised index list the count and indices
    // are taken from the start of the line; with one, the values of the
    // properties before it are read past first.
    void readFaceLine(const PlyElement& e)
    {
        const std::int32_t line = std::int32_t(r_.bodyLine);
        const char* p = line_.c_str();
        if (e.indexList > 0 && !skipValues(e, 0, std::uint32_t(e.indexList), p)) {
            r_.reporter.report(kPlyInvalidVertexCoordinates, line);
            return;
        }
        std::int64_t n = 0;
        if (!parseIntegerToken(p, n)) {
            r_.reporter.report(kPlyInvalidVertexCoordinates, line);
            return;
        }
        // The index array grows with the numbers found, never with the
        // count: a count larger than the line can hold is simply short.
        indices_.truncate(0);
        std::int64_t value = 0;
        while (std::int64_t(indices_.count) < n && parseIntegerToken(p, value)) {
            const std::int32_t index = value < 0 || value > 0x7FFFFFFF ? -1 : std::int32_t(value);
            if (!indices_.pushBack(index)) {
                r_.noteOutOfMemory(std::uint32_t(line));
                return;
            }
        }
        if (n < 3 || std::int64_t(indices_.count) < n) {
            r_.reporter.report(kPlyFaceTooSmall, line);
            return;
        }
        r_.addFan(indices_.items, indices_.count, r_.bodyLine);
    }

    PlyReader& r_;
    ReaderInput& in_;
    RefString line_;
    PooledArray<std::int32_t> indices_;
};

}  // namespace

template <typename Real>
bool PlyReader::readAsciiBody(ReaderInput& in)
{
    AsciiBody<Real> body(*this, in);
    return body.run();
}

template <typename Real>
bool PlyReader::readBody(ReaderInput& in)
{
    // A file that ends with its header (reported on line 0, before the
    // first body line): the body still names the first element whose
    // records are missing.
    const bool empty = in.atEnd();
    if (empty)
        reporter.report(kPlyInvalidFile, 0);
    const bool read = format == Format::Ascii ? readAsciiBody<Real>(in) : readBinaryBody<Real>(in);
    return read && !empty;
}

template bool PlyReader::readAsciiBody<float>(ReaderInput& in);
template bool PlyReader::readAsciiBody<double>(ReaderInput& in);
template bool PlyReader::readBody<float>(ReaderInput& in);
template bool PlyReader::readBody<double>(ReaderInput& in);
