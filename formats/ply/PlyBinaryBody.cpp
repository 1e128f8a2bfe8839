// Binary PLY bodies (little- and big-endian): the records of every element
// in declaration order, each record its properties in declaration order,
// scalars at their width and lists as a count followed by count items.
//
// The body is read through a window of whole blocks (BinarySource) rather
// than byte by byte. The layouts nearly every file uses are decoded in runs
// straight from the window, with the choices (byte order, value types) made
// once per run rather than per value: fixed-size vertex records with x, y, z
// as three neighbouring float32 or float64 values go into the vertex list's
// free room in one pass (one copy when the records are x, y, z alone), and
// face records holding only the index list (uint8 or 4-byte count, 4-byte
// items) are walked record by record inside the window. A record the window
// does not hold whole, and every other layout, goes through the general
// readers, which decode property by property. A record is never read past its
// own bytes: x, y and z come from their own offsets, and a list whose count
// claims more bytes than the file has left is rejected before any memory is
// sized from it.
#include "formats/ply/PlyReader.h"

#include "formats/ReaderInput.h"
#include "model/Tags.h"
#include "runtime/AsyncFileReader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr ProgressStepTag kStepVertices = makeTag("IPBV");
constexpr ProgressStepTag kStepFaces = makeTag("IPBF");
constexpr const char* kRecordFormat = "%s: %u of %u done";
constexpr std::uint32_t kWindow = 256 * 1024;

inline std::uint16_t swap16(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t swap64(std::uint64_t v) { return __builtin_bswap64(v); }

template <typename T>
inline T loadRaw(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A double in the reader's precision; beyond the range of float it is the
// infinity IEEE rounding gives (a plain conversion would be undefined).
template <typename Real>
Real toReal(double d)
{
    if constexpr (sizeof(Real) == sizeof(float)) {
        if (d > double(std::numeric_limits<float>::max()))
            return std::numeric_limits<float>::infinity();
        if (d < -double(std::numeric_limits<float>::max()))
            return -std::numeric_limits<float>::infinity();
    }
    return Real(d);
}

// A scalar of any type as a double (exact for every integer type and for
// float32), in the file's byte order.
double scalarValue(PlyType type, const std::uint8_t* p, bool swap)
{
    switch (type) {
    case kPlyInt8: return double(std::int8_t(p[0]));
    case kPlyUint8: return double(p[0]);
    case kPlyInt16: {
        std::uint16_t v = loadRaw<std::uint16_t>(p);
        return double(std::int16_t(swap ? swap16(v) : v));
    }
    case kPlyUint16: {
        std::uint16_t v = loadRaw<std::uint16_t>(p);
        return double(swap ? swap16(v) : v);
    }
    case kPlyInt32: {
        std::uint32_t v = loadRaw<std::uint32_t>(p);
        return double(std::int32_t(swap ? swap32(v) : v));
    }
    case kPlyUint32: {
        std::uint32_t v = loadRaw<std::uint32_t>(p);
        return double(swap ? swap32(v) : v);
    }
    case kPlyFloat32: {
        std::uint32_t v = loadRaw<std::uint32_t>(p);
        if (swap)
            v = swap32(v);
        float f;
        std::memcpy(&f, &v, 4);
        return double(f);
    }
    case kPlyFloat64: {
        std::uint64_t v = loadRaw<std::uint64_t>(p);
        if (swap)
            v = swap64(v);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    default: return 0.0;
    }
}

// An integer scalar (list counts and indices) widened to 64 bits.
std::int64_t integerValue(PlyType type, const std::uint8_t* p, bool swap)
{
    switch (type) {
    case kPlyInt8: return std::int8_t(p[0]);
    case kPlyUint8: return p[0];
    case kPlyInt16: {
        std::uint16_t v = loadRaw<std::uint16_t>(p);
        return std::int16_t(swap ? swap16(v) : v);
    }
    case kPlyUint16: {
        std::uint16_t v = loadRaw<std::uint16_t>(p);
        return swap ? swap16(v) : v;
    }
    case kPlyInt32: {
        std::uint32_t v = loadRaw<std::uint32_t>(p);
        return std::int32_t(swap ? swap32(v) : v);
    }
    case kPlyUint32: {
        std::uint32_t v = loadRaw<std::uint32_t>(p);
        return swap ? swap32(v) : v;
    }
    default: return -1;  // floating and unknown types count nothing
    }
}

// A read window over the body: bytes come from the file a block at a time;
// need(n) makes n bytes contiguous at data().
class BinarySource {
public:
    explicit BinarySource(ReaderInput& in) : in_(in) {}

    bool init() { return buffer_.reserve(kWindow); }

    bool need(std::uint32_t n) { return end_ - pos_ >= n || refill(n); }
    const std::uint8_t* data() const { return buffer_.items + pos_; }
    std::uint32_t available() const { return end_ - pos_; }
    void advance(std::uint32_t n) { pos_ += n; }

    // Bytes still to come: the window's and the file's.
    std::uint64_t bytesLeft() const
    {
        const std::int64_t size = in_.file.fileSize();
        const std::uint64_t consumed = in_.file.consumed();
        const std::uint64_t inFile = std::uint64_t(size) > consumed ? std::uint64_t(size) - consumed : 0;
        return available() + inFile + (in_.hasPushedBack ? 1u : 0u);
    }

    // Drops n bytes; false when the input ends first.
    bool skip(std::uint64_t n) { return skipUpTo(n) == n; }

    // Drops up to n bytes, fewer when the input ends first; returns how many.
    std::uint64_t skipUpTo(std::uint64_t n)
    {
        std::uint64_t dropped = 0;
        while (dropped != n) {
            if (available() == 0 && !refill(1))
                break;
            const std::uint64_t rest = n - dropped;
            const std::uint32_t take = rest < available() ? std::uint32_t(rest) : available();
            pos_ += take;
            dropped += take;
        }
        return dropped;
    }

    bool outOfMemory = false;

private:
    bool refill(std::uint32_t n)
    {
        const std::uint32_t kept = end_ - pos_;
        if (kept != 0 && pos_ != 0)
            std::memmove(buffer_.items, buffer_.items + pos_, kept);
        pos_ = 0;
        end_ = kept;
        if (n > buffer_.capacity) {
            // Only a list already checked against bytesLeft() gets here.
            if (!buffer_.reserve(n)) {
                outOfMemory = true;
                return false;
            }
        }
        if (in_.hasPushedBack && end_ < buffer_.capacity) {
            buffer_.items[end_++] = in_.pushedBack;
            in_.hasPushedBack = false;
        }
        while (end_ < n) {
            const std::uint32_t got = in_.file.getBytes(buffer_.items + end_, buffer_.capacity - end_);
            if (got == 0)
                break;
            end_ += got;
        }
        return end_ >= n;
    }

    ReaderInput& in_;
    PooledArray<std::uint8_t> buffer_;
    std::uint32_t pos_ = 0;
    std::uint32_t end_ = 0;
};

// How the vertex records hold x, y, z: three neighbouring float32 or float64
// values are decoded by the run loops below, anything else value by value.
enum class XyzLayout { Float32Run, Float64Run, Mixed };

XyzLayout xyzLayoutOf(const PlyElement& e)
{
    const PlyType tx = e.properties.items[e.xyz[0]].type;
    const PlyType ty = e.properties.items[e.xyz[1]].type;
    const PlyType tz = e.properties.items[e.xyz[2]].type;
    if (tx != ty || tx != tz)
        return XyzLayout::Mixed;
    const std::uint32_t w = plyTypeWidth(tx);
    if (e.xyzOffset[1] != e.xyzOffset[0] + w || e.xyzOffset[2] != e.xyzOffset[0] + 2 * w)
        return XyzLayout::Mixed;
    if (tx == kPlyFloat32)
        return XyzLayout::Float32Run;
    if (tx == kPlyFloat64)
        return XyzLayout::Float64Run;
    return XyzLayout::Mixed;
}

// Three float32 (Bits = uint32) or float64 (Bits = uint64) values at each of
// n records of size bytes from at, into out, converted to Real.
template <typename Real, typename Bits, typename Float, bool Swap>
void decodeXyzRun(const std::uint8_t* at, std::uint32_t size, std::uint32_t n, Triple<Real>* out)
{
    for (std::uint32_t j = 0; j < n; ++j, at += size) {
        Bits raw[3];
        std::memcpy(raw, at, sizeof raw);
        for (int k = 0; k < 3; ++k) {
            Bits v = raw[k];
            if constexpr (Swap)
                v = sizeof(Bits) == 4 ? Bits(swap32(std::uint32_t(v))) : Bits(swap64(std::uint64_t(v)));
            Float f;
            std::memcpy(&f, &v, sizeof f);
            if constexpr (sizeof(Float) > sizeof(Real))
                out[j][k] = toReal<Real>(f);
            else
                out[j][k] = Real(f);
        }
    }
}

template <typename Real, bool Swap>
void decodeXyz(XyzLayout layout, const std::uint8_t* at, std::uint32_t size, std::uint32_t n, Triple<Real>* out)
{
    if (layout == XyzLayout::Float32Run) {
        // Records of x, y, z alone in the reader's own layout: one copy.
        if constexpr (!Swap && sizeof(Real) == 4) {
            if (size == 12) {
                std::memcpy(static_cast<void*>(out), at, std::size_t(n) * 12);
                return;
            }
        }
        decodeXyzRun<Real, std::uint32_t, float, Swap>(at, size, n, out);
    } else {
        decodeXyzRun<Real, std::uint64_t, double, Swap>(at, size, n, out);
    }
}

}  // namespace

namespace {

// Sets the coordinates of v that are not finite to 0; true when there was
// one.
template <typename Real>
bool clearNonFinite(Triple<Real>& v)
{
    bool bad = false;
    for (Real& x : v.v) {
        if (!std::isfinite(x)) {
            x = Real(0);
            bad = true;
        }
    }
    return bad;
}

}  // namespace

template <typename Real>
bool PlyReader::appendVertex(const double xyz[3], bool incomplete)
{
    Triple<Real> item = {{toReal<Real>(xyz[0]), toReal<Real>(xyz[1]), toReal<Real>(xyz[2])}};
    if (clearNonFinite(item) || incomplete)
        reporter.report(kPlyInvalidVertexCoordinates, std::int32_t(bodyLine));
    if (!positions<Real>().pushBack(item)) {
        noteOutOfMemory(bodyLine);
        return false;
    }
    ++verticesRead;
    return true;
}

template <typename Real>
void PlyReader::mendVertices(Triple<Real>* v, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        if (clearNonFinite(v[i]))
            reporter.report(kPlyInvalidVertexCoordinates, std::int32_t(bodyLine));
    }
}

template bool PlyReader::appendVertex<float>(const double xyz[3], bool incomplete);
template bool PlyReader::appendVertex<double>(const double xyz[3], bool incomplete);
template void PlyReader::mendVertices<float>(Triple<float>* v, std::uint32_t n);
template void PlyReader::mendVertices<double>(Triple<double>* v, std::uint32_t n);

namespace {

// The records of e that the body's bytes can hold, at most its count.
std::uint32_t recordsThatFit(const PlyElement& e, std::uint64_t bodyBytes, std::uint32_t minBytes)
{
    const std::uint64_t fit = bodyBytes / (minBytes == 0 ? 1u : minBytes);
    return fit < std::uint64_t(e.count) ? std::uint32_t(fit) : std::uint32_t(e.count);
}

}  // namespace

template <typename Real>
void PlyReader::reserveVertices(const PlyElement& e, std::uint32_t minBytes)
{
    auto& list = positions<Real>();
    (void)list.reserve(0, list.count + recordsThatFit(e, bodyBytesAvailable, minBytes));
}

template void PlyReader::reserveVertices<float>(const PlyElement& e, std::uint32_t minBytes);
template void PlyReader::reserveVertices<double>(const PlyElement& e, std::uint32_t minBytes);

template <typename Real>
bool PlyReader::reserveFaces(const PlyElement& e, std::uint32_t minBytes)
{
    if (!adoptVertices<Real>())
        return false;
    // One triangle per record: more come only from polygons, which take
    // more bytes and let the arrays grow.
    std::uint64_t n = std::uint64_t(core->faceSlotCount) + recordsThatFit(e, bodyBytesAvailable, minBytes);
    if (n > kTriangleStoreLimit)
        n = kTriangleStoreLimit;
    (void)core->reserveFaces(std::uint32_t(n));
    return true;
}

template bool PlyReader::reserveFaces<float>(const PlyElement& e, std::uint32_t minBytes);
template bool PlyReader::reserveFaces<double>(const PlyElement& e, std::uint32_t minBytes);

void PlyReader::addFan(const std::int32_t* indices, std::uint32_t n, std::uint32_t line)
{
    if (n < 3)
        return;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (indices[k] < 0 || std::uint32_t(indices[k]) >= verticesRead) {
            reporter.report(kPlyInvalidVertexIndex, std::int32_t(line));
            return;
        }
    }
    // (i0, i1, i2), (i0, i2, i3), ...: a triangle with two equal corners
    // ends the fan; the triangles before it stay.
    const std::int32_t a = indices[0];
    for (std::uint32_t k = 1; k + 1 < n; ++k) {
        const std::int32_t b = indices[k];
        const std::int32_t c = indices[k + 1];
        if (a == b || b == c || a == c) {
            reporter.report(kPlyIdenticalIndices, std::int32_t(line));
            return;
        }
        if (!storeTriangle(a, b, c))
            return;
    }
}

namespace {

// A list count of a fast face layout: uint8, or a 4-byte count read as
// int32 (a uint32 count past INT32_MAX turns negative and is rejected as
// too long, as it would be for the bytes it claims).
template <typename Count, bool Swap>
inline std::int64_t loadCount(const std::uint8_t* p)
{
    if constexpr (sizeof(Count) == 1) {
        return p[0];
    } else {
        std::uint32_t v = loadRaw<std::uint32_t>(p);
        if constexpr (Swap)
            v = swap32(v);
        return std::int32_t(v);
    }
}

template <bool Swap>
inline std::int32_t loadIndex(const std::uint8_t* p)
{
    std::uint32_t v = loadRaw<std::uint32_t>(p);
    if constexpr (Swap)
        v = swap32(v);
    return std::int32_t(v);
}

// The element readers of one binary body.
template <typename Real>
class BinaryBody {
public:
    BinaryBody(PlyReader& reader, ReaderInput& in)
        : r_(reader), in_(in), src_(in), swap_(reader.format == PlyReader::Format::BinaryBigEndian)
    {}

    bool run()
    {
        if (!src_.init())
            return memoryFailure();
        for (std::uint32_t i = 0; i < r_.elements.count; ++i) {
            const PlyElement& e = r_.elements.items[i];
            if (e.count == 0)
                continue;
            // A property of unknown type (reported with the header) has no
            // known width: nothing after it can be found.
            if (e.hasUnknownType)
                return false;
            record_ = 0;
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
    bool memoryFailure()
    {
        r_.noteOutOfMemory(0);
        return false;
    }

    // The input ended inside record record_ of e.
    bool truncated(const PlyElement& e)
    {
        if (src_.outOfMemory)
            return memoryFailure();
        if (in_.file.failed())
            r_.reportStreamFailure(in_);
        else
            r_.reportTruncated(e, record_, 0);
        return false;
    }

    // Reads a list count of e at the window (need() already made it
    // available) and checks that its items fit in the rest of the file. -1
    // (reported) when they cannot; a count the file ends before is a cut
    // too, and says how many records were read.
    std::int64_t listCount(const PlyElement& e, const PlyProperty& p)
    {
        const std::int64_t count = integerValue(p.countType, src_.data(), swap_);
        src_.advance(plyTypeWidth(p.countType));
        if (count < 0 || std::uint64_t(count) * plyTypeWidth(p.type) > src_.bytesLeft()) {
            r_.reporter.report(kPlyListTooLong, 0);
            if (count >= 0)
                r_.reportTruncated(e, record_, 0);
            return -1;
        }
        return count;
    }

    bool skipElement(const PlyElement& e)
    {
        if (!e.hasLists) {
            const std::uint64_t bytes = std::uint64_t(e.recordSize) * std::uint64_t(e.count);
            const std::uint64_t skipped = src_.skipUpTo(bytes);
            if (skipped == bytes)
                return true;
            record_ = std::uint32_t(skipped / e.recordSize);
            return truncated(e);
        }
        for (std::int32_t record = 0; record < e.count; ++record) {
            record_ = std::uint32_t(record);
            if (!skipProperties(e, 0, e.properties.count))
                return false;
        }
        return true;
    }

    // Reads properties [from, to) of one record past.
    bool skipProperties(const PlyElement& e, std::uint32_t from, std::uint32_t to)
    {
        for (std::uint32_t i = from; i < to; ++i) {
            const PlyProperty& p = e.properties.items[i];
            if (!p.isList) {
                if (!src_.skip(plyTypeWidth(p.type)))
                    return truncated(e);
                continue;
            }
            if (!src_.need(plyTypeWidth(p.countType)))
                return truncated(e);
            const std::int64_t count = listCount(e, p);
            if (count < 0)
                return false;
            if (!src_.skip(std::uint64_t(count) * plyTypeWidth(p.type)))
                return truncated(e);
        }
        return true;
    }

    bool readVertices(const PlyElement& e)
    {
        r_.progress.beginTask(kStepVertices, "Reading binary vertices");
        r_.progress.setTaskFormat(kRecordFormat);
        r_.progress.setMaximum(std::uint32_t(e.count));
        r_.verticesRead = 0;
        r_.template reserveVertices<Real>(e, e.minRecordSize);
        if (e.hasLists)
            return readVerticesWithLists(e);
        const std::uint32_t size = e.recordSize;
        const XyzLayout layout = xyzLayoutOf(e);
        auto& list = r_.template positions<Real>();
        std::uint32_t remaining = std::uint32_t(e.count);
        while (remaining != 0) {
            if (!src_.need(size)) {
                record_ = r_.verticesRead;
                return truncated(e);
            }
            std::uint32_t run = src_.available() / size;
            if (run > remaining)
                run = remaining;
            // The whole run is decoded straight into the list's free room.
            if (!list.reserve(list.count + run))
                return memoryFailure();
            decodeVertexRun(e, layout, src_.data(), run, list.items + list.count);
            r_.mendVertices(list.items + list.count, run);
            list.count += run;
            r_.verticesRead += run;
            src_.advance(run * size);
            remaining -= run;
            r_.progress.setValue(r_.verticesRead);
        }
        return true;
    }

    // run whole records at p, of a vertex element without lists.
    void decodeVertexRun(const PlyElement& e, XyzLayout layout, const std::uint8_t* p, std::uint32_t run,
                         Triple<Real>* out)
    {
        const std::uint32_t size = e.recordSize;
        if (layout != XyzLayout::Mixed) {
            if (swap_)
                decodeXyz<Real, true>(layout, p + e.xyzOffset[0], size, run, out);
            else
                decodeXyz<Real, false>(layout, p + e.xyzOffset[0], size, run, out);
            return;
        }
        const PlyType tx = e.properties.items[e.xyz[0]].type;
        const PlyType ty = e.properties.items[e.xyz[1]].type;
        const PlyType tz = e.properties.items[e.xyz[2]].type;
        for (std::uint32_t j = 0; j < run; ++j, p += size) {
            out[j][0] = toReal<Real>(scalarValue(tx, p + e.xyzOffset[0], swap_));
            out[j][1] = toReal<Real>(scalarValue(ty, p + e.xyzOffset[1], swap_));
            out[j][2] = toReal<Real>(scalarValue(tz, p + e.xyzOffset[2], swap_));
        }
    }

    // Vertex records with list properties: property by property.
    bool readVerticesWithLists(const PlyElement& e)
    {
        for (std::int32_t record = 0; record < e.count; ++record) {
            record_ = std::uint32_t(record);
            double xyz[3] = {0, 0, 0};
            for (std::uint32_t i = 0; i < e.properties.count; ++i) {
                const PlyProperty& p = e.properties.items[i];
                if (p.isList) {
                    if (!skipProperties(e, i, i + 1))
                        return false;
                    continue;
                }
                const std::uint32_t w = plyTypeWidth(p.type);
                if (!src_.need(w))
                    return truncated(e);
                for (int k = 0; k < 3; ++k) {
                    if (e.xyz[k] == std::int32_t(i))
                        xyz[k] = scalarValue(p.type, src_.data(), swap_);
                }
                src_.advance(w);
            }
            if (!r_.template appendVertex<Real>(xyz))
                return false;
            if ((record & 0xFFFF) == 0)
                r_.progress.setValue(r_.verticesRead);
        }
        return true;
    }

    // Face records made of the index list alone, with a uint8 or 4-byte
    // count and 4-byte items: the layouts nearly every file uses.
    enum class FaceLayout { General, Uint8Count, Int32Count };

    static FaceLayout faceLayoutOf(const PlyElement& e)
    {
        if (e.properties.count != 1 || e.indexList != 0)
            return FaceLayout::General;
        const PlyProperty& p = e.properties.items[0];
        if (p.fastIndexList)
            return FaceLayout::Uint8Count;
        if (p.type != kPlyInt32 && p.type != kPlyUint32)
            return FaceLayout::General;
        if (p.countType == kPlyInt32 || p.countType == kPlyUint32)
            return FaceLayout::Int32Count;
        return FaceLayout::General;
    }

    bool readFaces(const PlyElement& e)
    {
        r_.progress.beginTask(kStepFaces, "Reading binary faces");
        r_.progress.setTaskFormat(kRecordFormat);
        r_.progress.setMaximum(std::uint32_t(e.count));
        if (!r_.template reserveFaces<Real>(e, e.minRecordSize))
            return false;
        switch (faceLayoutOf(e)) {
        case FaceLayout::Uint8Count:
            return swap_ ? readFaceRuns<std::uint8_t, true>(e) : readFaceRuns<std::uint8_t, false>(e);
        case FaceLayout::Int32Count:
            return swap_ ? readFaceRuns<std::int32_t, true>(e) : readFaceRuns<std::int32_t, false>(e);
        case FaceLayout::General: break;
        }
        for (std::int32_t record = 0; record < e.count; ++record) {
            if ((record & 0x3FFF) == 0)
                r_.progress.setValue(std::uint32_t(record));
            record_ = std::uint32_t(record);
            if (!readFace(e))
                return false;
            if (r_.outOfMemory)
                return memoryFailure();
        }
        return true;
    }

    // The records of a fast face layout, decoded in runs straight from the
    // window. A record the window does not hold whole (it straddles a refill,
    // is cut by the end of the file or has a count the file cannot hold) is
    // left to the record-by-record reader, which reports what is wrong with
    // it exactly as for any other layout.
    template <typename Count, bool Swap>
    bool readFaceRuns(const PlyElement& e)
    {
        constexpr std::uint32_t kCountBytes = sizeof(Count);
        const std::uint32_t total = std::uint32_t(e.count);
        std::uint32_t record = 0;
        while (record < total) {
            const std::uint8_t* const begin = src_.data();
            const std::uint8_t* const end = begin + src_.available();
            const std::uint8_t* p = begin;
            const std::uint32_t limit = r_.verticesRead;
            for (; record < total; ++record) {
                if (std::uint32_t(end - p) < kCountBytes)
                    break;
                const std::int64_t n = loadCount<Count, Swap>(p);
                if (n < 0 || std::uint64_t(end - p - kCountBytes) < 4 * std::uint64_t(n))
                    break;
                if ((record & 0x3FFF) == 0)
                    r_.progress.setValue(record);
                const std::uint8_t* items = p + kCountBytes;
                p = items + 4 * std::size_t(n);
                if (n == 3) {
                    // The common triangle without a fan.
                    const std::int32_t a = loadIndex<Swap>(items);
                    const std::int32_t b = loadIndex<Swap>(items + 4);
                    const std::int32_t c = loadIndex<Swap>(items + 8);
                    if (std::uint32_t(a) < limit && std::uint32_t(b) < limit && std::uint32_t(c) < limit && a != b &&
                        b != c && a != c) {
                        if (!r_.storeTriangle(a, b, c))
                            break;
                        continue;
                    }
                }
                if (!fanFromRaw<Swap>(items, std::uint32_t(n)))
                    break;
            }
            src_.advance(std::uint32_t(p - begin));
            if (r_.outOfMemory)
                return memoryFailure();
            if (record == total)
                break;
            // The next record is not whole in the window.
            if ((record & 0x3FFF) == 0)
                r_.progress.setValue(record);
            record_ = record;
            const bool ok = sizeof(Count) == 1 ? readFastFace(e) : readFace(e);
            if (!ok)
                return false;
            if (r_.outOfMemory)
                return memoryFailure();
            ++record;
        }
        return true;
    }

    // n 4-byte indices at items, fanned; false only when memory ran out.
    template <bool Swap>
    bool fanFromRaw(const std::uint8_t* items, std::uint32_t n)
    {
        if (!indices_.reserve(n)) {
            r_.noteOutOfMemory(0);
            return false;
        }
        for (std::uint32_t k = 0; k < n; ++k)
            indices_.items[k] = loadIndex<Swap>(items + 4 * std::size_t(k));
        r_.addFan(indices_.items, n, 0);
        return !r_.outOfMemory;
    }

    // One record made of a uint8 count and 4-byte indices only (the
    // fastIndexList layout), wherever the window holds it.
    bool readFastFace(const PlyElement& e)
    {
        if (!src_.need(1))
            return truncated(e);
        const std::uint32_t n = src_.data()[0];
        if (!src_.need(1 + 4 * n))
            return truncated(e);
        const std::uint8_t* p = src_.data() + 1;
        std::int32_t idx[255];
        std::memcpy(idx, p, 4 * std::size_t(n));
        if (swap_) {
            for (std::uint32_t k = 0; k < n; ++k)
                idx[k] = std::int32_t(swap32(std::uint32_t(idx[k])));
        }
        src_.advance(1 + 4 * n);
        r_.addFan(idx, n, 0);
        return true;
    }

    // A record of any layout: the index list is decoded, the rest read past.
    bool readFace(const PlyElement& e)
    {
        bool haveList = false;
        for (std::uint32_t i = 0; i < e.properties.count; ++i) {
            const PlyProperty& p = e.properties.items[i];
            if (std::int32_t(i) != e.indexList) {
                if (!skipProperties(e, i, i + 1))
                    return false;
                continue;
            }
            if (!src_.need(plyTypeWidth(p.countType)))
                return truncated(e);
            if (p.type == kPlyFloat32 || p.type == kPlyFloat64) {
                // Indices of a floating type are no indices: the rest of
                // the body cannot be trusted.
                r_.reporter.report(kPlyInvalidVertexIndex, 0);
                return false;
            }
            const std::int64_t count = listCount(e, p);
            if (count < 0)
                return false;
            const std::uint32_t w = plyTypeWidth(p.type);
            if (!indices_.reserve(std::uint32_t(count)))
                return memoryFailure();
            indices_.count = std::uint32_t(count);
            for (std::uint32_t k = 0; k < indices_.count; ++k) {
                if (!src_.need(w))
                    return truncated(e);
                const std::int64_t v = integerValue(p.type, src_.data(), swap_);
                // uint32 values past INT32_MAX are out of range like -1.
                indices_.items[k] = v > 0x7FFFFFFF ? -1 : std::int32_t(v);
                src_.advance(w);
            }
            haveList = true;
        }
        if (haveList)
            r_.addFan(indices_.items, indices_.count, 0);
        return true;
    }

    PlyReader& r_;
    ReaderInput& in_;
    BinarySource src_;
    bool swap_;
    PooledArray<std::int32_t> indices_;
    // Records of the current element read whole so far: what a cut reports.
    std::uint32_t record_ = 0;
};

}  // namespace

template <typename Real>
bool PlyReader::readBinaryBody(ReaderInput& in)
{
    BinaryBody<Real> body(*this, in);
    return body.run();
}

template bool PlyReader::readBinaryBody<float>(ReaderInput& in);
template bool PlyReader::readBinaryBody<double>(ReaderInput& in);
