#include "formats/obj/ObjLineSource.h"

#include "runtime/AsyncFileReader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;

// Bytes that end a line: LF, CR, NUL and 0xFF.
struct LineEndTable {
    bool ends[256] = {};
    constexpr LineEndTable() { ends[0] = ends[kLf] = ends[kCr] = ends[0xFF] = true; }
};
constexpr LineEndTable kLineEnds;

const unsigned char* findLineEnd(const unsigned char* p, const unsigned char* end)
{
    // The loop runs over every byte of the file: sixteen bytes a step where
    // the processor compares them at once, else four.
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(char(kLf));
    const __m128i cr = _mm_set1_epi8(char(kCr));
    const __m128i nul = _mm_setzero_si128();
    const __m128i ff = _mm_set1_epi8(char(0xFF));
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, ff)));
        const unsigned mask = unsigned(_mm_movemask_epi8(ends));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (end - p >= 4) {
        if (kLineEnds.ends[p[0]])
            return p;
        if (kLineEnds.ends[p[1]])
            return p + 1;
        if (kLineEnds.ends[p[2]])
            return p + 2;
        if (kLineEnds.ends[p[3]])
            return p + 3;
        p += 4;
    }
    while (p < end && !kLineEnds.ends[*p])
        ++p;
    return p;
}

char gEmptyLine[1] = {0};

// The first bytes of the statements the parser reads: v, vn, vt, vt2, f, g,
// o, s, usemtl and mtllib.
bool beginsStatement(unsigned char c)
{
    return c == 'v' || c == 'f' || c == 'g' || c == 'o' || c == 's' || c == 'u' || c == 'm';
}

}  // namespace

std::uint64_t ObjLineSource::consumed() const { return file_.consumed() + pos_; }

bool ObjLineSource::refill()
{
    if (atEnd_)
        return false;
    file_.skipBuffered(size_);
    size_ = file_.bufferedBytes(data_);
    pos_ = 0;
    if (size_ == 0)
        atEnd_ = true;
    return size_ != 0;
}

void ObjLineSource::gather(const unsigned char* from, const unsigned char* to)
{
    std::uint32_t n = std::uint32_t(to - from);
    if (n == 0 || skipping_)
        return;
    if (gathered_.count == 0 && !beginsStatement(*from)) {
        // Only the first byte is kept: the parser looks at no more.
        skipping_ = true;
        n = 1;
    }
    const std::uint32_t need = gathered_.count + n + 1;
    if (need < n)
        return;  // a line of 4 GB: the rest is dropped
    if (gathered_.capacity < need && !gathered_.reserve(need, need + need / 2))
        return;
    std::memcpy(gathered_.items + gathered_.count, from, n);
    gathered_.count += n;
}

void ObjLineSource::deliverGathered(const char*& begin, const char*& end)
{
    gatherUsed_ = true;
    if (gathered_.count == 0) {
        begin = end = gEmptyLine;  // a skipped line whose first byte found no room
        return;
    }
    gathered_.items[gathered_.count] = 0;
    begin = gathered_.items;
    end = gathered_.items + gathered_.count;
}

bool ObjLineSource::next(const char*& begin, const char*& end)
{
    if (gatherUsed_) {
        gathered_.count = 0;
        gatherUsed_ = false;
        skipping_ = false;
    }
    for (;;) {
        if (pos_ == size_ && !refill()) {
            // End of the file: a last line without a line end.
            if (gathered_.count == 0 && !skipping_)
                return false;
            deliverGathered(begin, end);
            return true;
        }
        if (pendingEnd_ != 0) {
            const unsigned char previous = pendingEnd_;
            const unsigned char byte = data_[pos_];
            pendingEnd_ = 0;
            if ((previous == kLf && byte == kCr) || (previous == kCr && byte == kLf)) {
                ++pos_;  // the second half of a CR LF or LF CR pair
                continue;
            }
            if (byte == kCr || byte == kLf) {
                // CR CR or LF LF: the byte read past the line end to look
                // for its partner ends an empty line of its own and pairs
                // with nothing.
                ++pos_;
                begin = end = gEmptyLine;
                return true;
            }
        }
        const unsigned char* from = data_ + pos_;
        const unsigned char* stop = findLineEnd(from, data_ + size_);
        if (stop == data_ + size_) {
            gather(from, stop);
            pos_ = size_;
            continue;
        }
        const unsigned char terminator = *stop;
        pos_ = std::uint32_t(stop - data_) + 1;
        if (terminator == kLf || terminator == kCr)
            pendingEnd_ = terminator;
        if (gathered_.count == 0 && !skipping_) {
            begin = reinterpret_cast<const char*>(from);
            end = reinterpret_cast<const char*>(stop);
            return true;
        }
        gather(from, stop);
        deliverGathered(begin, end);
        return true;
    }
}
