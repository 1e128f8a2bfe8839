/*
 * Converts text between UTF-16 and UTF-8 in two passes, the first measuring the result and the
 * second writing it into a block reserved for that size. A conversion that cannot be completed
 * returns an empty string, never a shortened one. The file name variant differs in accepting bytes
 * that are not valid UTF-8.
 */
#include "formats/WideText.h"

#include "runtime/Utf.h"

#include <cstring>
#include <limits>

RefString wideToUtf8(const char16_t* text)
{
    RefString out;
    if (text == nullptr)
        return out;
    const char16_t* end = text + utf::wideLength(text);
    std::size_t bytes = 0;
    if (!utf::utf8SizeOfUtf16(text, end, bytes))
        return out;
    // The bound keeps the casts to 32 bits exact.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - 16 || !out.reserve(std::uint32_t(bytes)))
        return out;
    // The string has room for every byte now, so the appends below cannot
    // fail or move the block.
    for (const char16_t* p = text; p < end;) {
        char encoded[4];
        const std::size_t n = utf::encodeNextAsUtf8(p, end, encoded);
        if (!out.append(encoded, std::uint32_t(n))) {
            out.setEmpty();
            break;
        }
    }
    return out;
}

WideRefString utf8ToWide(const char* text)
{
    WideRefString out;
    if (text == nullptr)
        return out;
    const char* end = text + std::strlen(text);
    std::size_t units = 0;
    if (!utf::utf16SizeOfUtf8(text, end, units))
        return out;
    // A unit takes two bytes, so the bound keeps the byte size within 32 bits: 2147483631 units
    // are 4294967262 bytes.
    if (units > std::numeric_limits<std::uint32_t>::max() / 2 - 16)
        return out;
    RefStringHeader* block = WideRefString::allocate(std::uint32_t(units));
    if (block == nullptr)
        return out;
    auto* chars = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(block) + sizeof(RefStringHeader));
    const std::size_t written = utf::encodeUtf8AsUtf16(text, end, chars);
    chars[written] = 0;
    block->length = std::uint32_t(written);
    // The block is handed over only once its text, terminator and length are in place.
    out.adopt(block);
    return out;
}

WideRefString fileNameToWide(const char* name)
{
    WideRefString out;
    if (name == nullptr)
        return out;
    const char* end = name + std::strlen(name);
    // There is no failure to test here, as malformed bytes are escaped and counted.
    const std::size_t units = utf::utf16SizeOfFileName(name, end);
    if (units > std::numeric_limits<std::uint32_t>::max() / 2 - 16)
        return out;
    RefStringHeader* block = WideRefString::allocate(std::uint32_t(units));
    if (block == nullptr)
        return out;
    auto* chars = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(block) + sizeof(RefStringHeader));
    const std::size_t written = utf::encodeFileNameAsUtf16(name, end, chars);
    chars[written] = 0;
    block->length = std::uint32_t(written);
    out.adopt(block);
    return out;
}
