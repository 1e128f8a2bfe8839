#include "exchange/FbxBinaryRepair.h"

#include <cstring>

namespace {

// "Kaydara FBX Binary  ", NUL, 0x1A, NUL, then the version (uint32 LE).
constexpr char kMagic[23] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F',  'B',    'X', ' ',
                             'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', '\0', '\x1a', '\0'};
constexpr std::uint32_t kHeaderSize = 27;
// The footer after the top-level terminator: a 16-byte id, zero padding to
// a multiple of 16, then this fixed tail (4 zeros, the version, 120 zeros,
// a 16-byte magic).
constexpr std::uint32_t kFooterIdSize = 16;
constexpr std::uint32_t kFooterTailSize = 4 + 4 + 120 + 16;
// Nesting of real files is a handful of levels.
constexpr int kMaxDepth = 64;

// Records that Assimp's writer always gives a nested list, empty as it may
// be (readers expect a scope there: an AnimationLayer without one is
// dropped, and the animation with it).
bool alwaysNested(const std::uint8_t* name, std::uint8_t length)
{
    for (const char* always : {"AnimationLayer", "References"})
        if (std::strlen(always) == length && std::memcmp(always, name, length) == 0)
            return true;
    return false;
}

class Repair {
public:
    Repair(const std::uint8_t* bytes, std::uint32_t count, PooledArray<std::uint8_t>& out)
        : in_(bytes), count_(count), out_(out)
    {}

    bool run();

private:
    std::uint64_t readNumber(std::uint64_t at) const
    {
        std::uint64_t value = 0;
        for (std::uint32_t k = wideOffsets_ ? 8 : 4; k-- > 0;)
            value = (value << 8) | in_[at + k];
        return value;
    }
    bool append(const void* bytes, std::uint64_t n)
    {
        if (n > 0xFFFFFFFFu - out_.count ||
            !out_.reserve(out_.count + std::uint32_t(n), out_.count * 2 + std::uint32_t(n)))
            return false;
        std::memcpy(out_.items + out_.count, bytes, std::size_t(n));
        out_.count += std::uint32_t(n);
        return true;
    }
    bool appendZeros(std::uint32_t n)
    {
        static const std::uint8_t zeros[32] = {};
        while (n != 0) {
            const std::uint32_t k = n < 32 ? n : 32;
            if (!append(zeros, k))
                return false;
            n -= k;
        }
        return true;
    }
    void writeNumber(std::uint32_t at, std::uint64_t value)
    {
        for (std::uint32_t k = 0; k < (wideOffsets_ ? 8u : 4u); ++k)
            out_.items[at + k] = std::uint8_t(value >> (8 * k));
    }
    // Copies the records of the list in [at, end) and terminates it; `at`
    // ends after the list (after its terminator when it had one).
    bool copyList(std::uint64_t& at, std::uint64_t end, int depth, bool& terminated);

    const std::uint8_t* in_;
    std::uint32_t count_;
    PooledArray<std::uint8_t>& out_;
    bool wideOffsets_ = false;
    std::uint32_t recordHeader_ = 13;
};

bool Repair::copyList(std::uint64_t& at, std::uint64_t end, int depth, bool& terminated)
{
    terminated = false;
    if (depth > kMaxDepth)
        return false;
    while (at < end) {
        if (end - at < recordHeader_)
            return false;
        const std::uint64_t recordEnd = readNumber(at);
        const std::uint64_t propertyCount = readNumber(at + (wideOffsets_ ? 8 : 4));
        const std::uint64_t propertyBytes = readNumber(at + (wideOffsets_ ? 16 : 8));
        const std::uint8_t nameLength = in_[at + recordHeader_ - 1];
        if (recordEnd == 0 && propertyCount == 0 && propertyBytes == 0 && nameLength == 0) {
            at += recordHeader_;  // the list's terminator
            terminated = true;
            return true;
        }
        const std::uint64_t propertiesStart = at + recordHeader_ + nameLength;
        if (recordEnd <= at || recordEnd > end || propertiesStart > recordEnd ||
            propertyBytes > recordEnd - propertiesStart)
            return false;
        const std::uint64_t propertiesEnd = propertiesStart + propertyBytes;

        const std::uint32_t header = out_.count;
        if (!append(in_ + at, propertiesEnd - at))
            return false;
        std::uint64_t child = propertiesEnd;
        bool childTerminated = false;
        const bool nested = child < recordEnd;
        if (nested && (!copyList(child, recordEnd, depth + 1, childTerminated) || child != recordEnd))
            return false;
        if ((nested || childTerminated || alwaysNested(in_ + at + recordHeader_, nameLength)) &&
            !appendZeros(recordHeader_))
            return false;
        writeNumber(header, out_.count);
        at = recordEnd;
    }
    return true;
}

bool Repair::run()
{
    if (count_ < kHeaderSize || std::memcmp(in_, kMagic, sizeof kMagic) != 0)
        return false;
    const std::uint32_t version = std::uint32_t(in_[23]) | std::uint32_t(in_[24]) << 8 | std::uint32_t(in_[25]) << 16 |
                                  std::uint32_t(in_[26]) << 24;
    wideOffsets_ = version >= 7500;
    recordHeader_ = wideOffsets_ ? 25 : 13;
    out_.truncate(0);
    if (!append(in_, kHeaderSize))
        return false;
    std::uint64_t at = kHeaderSize;
    bool terminated = false;
    if (!copyList(at, count_, 0, terminated) || !terminated)
        return false;
    if (!appendZeros(recordHeader_))
        return false;
    // The footer: its id, padding to the new alignment, its fixed tail.
    const std::uint64_t rest = count_ - at;
    if (rest < kFooterIdSize + kFooterTailSize)
        return append(in_ + at, rest);
    if (!append(in_ + at, kFooterIdSize))
        return false;
    if (!appendZeros(16 - out_.count % 16))
        return false;
    return append(in_ + count_ - kFooterTailSize, kFooterTailSize);
}

}  // namespace

bool repairBinaryFbx(const std::uint8_t* bytes, std::uint32_t count, PooledArray<std::uint8_t>& out)
{
    Repair repair(bytes, count, out);
    return repair.run();
}

namespace {

bool isBase64(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace

bool repairAsciiFbx(const std::uint8_t* bytes, std::uint32_t count, PooledArray<std::uint8_t>& out)
{
    static constexpr char kContent[] = "Content: \"";
    constexpr std::uint32_t kContentLength = sizeof kContent - 1;
    out.truncate(0);
    if (!out.reserve(count))
        return false;
    std::uint32_t copied = 0;
    for (std::uint32_t at = 0; at + kContentLength <= count; ++at) {
        if (std::memcmp(bytes + at, kContent, kContentLength) != 0)
            continue;
        // The quoted text: base64 up to the closing quote.
        const std::uint32_t first = at + kContentLength;
        std::uint32_t end = first;
        while (end < count && isBase64(bytes[end]))
            ++end;
        if (end >= count || bytes[end] != '"' || end - first < 4 || std::memcmp(bytes + end - 4, "====", 4) != 0)
            continue;
        // Keep everything up to the block, skip the block itself.
        std::memcpy(out.items + out.count, bytes + copied, end - 4 - copied);
        out.count += end - 4 - copied;
        copied = end;
        at = end;
    }
    std::memcpy(out.items + out.count, bytes + copied, count - copied);
    out.count += count - copied;
    return true;
}
