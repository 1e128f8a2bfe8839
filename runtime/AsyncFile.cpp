/*
 * Stateless helpers for the two file streams: names are measured before they are encoded, buffers
 * come straight from huge blocks, and failure texts are formatted into the caller's array.
 */
#include "runtime/AsyncFile.h"

#include "platform/Platform.h"
#include "runtime/PageBlockPool.h"
#include "runtime/Utf.h"

#include <cstdio>

bool utf16FileNameToUtf8(const char16_t* name, std::string& out)
{
    // Cleared before the checks, so a false return leaves out empty, not holding an earlier name.
    out.clear();
    if (name == nullptr)
        return false;
    const char16_t* end = name + utf::wideLength(name);
    std::size_t bytes = 0;
    if (!utf::utf8SizeOfUtf16(name, end, bytes))
        return false;
    out.resize(bytes);
    out.resize(utf::encodeUtf16AsUtf8(name, end, out.data()));
    return true;
}

unsigned char* allocStreamBuffer()
{
    return static_cast<unsigned char*>(allocHugeBlock(kAsyncBlockSize, kAsyncBlockSize, nullptr, nullptr));
}

void freeStreamBuffer(unsigned char* buffer) { freeHugeBlock(buffer); }

void formatStreamMessage(char* out, const char* what, int osError)
{
    // snprintf cuts a longer text to 199 bytes plus the terminator.
    if (osError != 0)
        std::snprintf(out, kAsyncMessageSize, "%s: %s", what, plat::errorText(osError));
    else
        std::snprintf(out, kAsyncMessageSize, "%s", what);
}
