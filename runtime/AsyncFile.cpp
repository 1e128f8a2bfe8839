#include "runtime/AsyncFile.h"

#include "platform/Platform.h"
#include "runtime/PageBlockPool.h"

#include <cstdio>

namespace {

void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

}  // namespace

bool utf16FileNameToUtf8(const char16_t* name, std::string& out)
{
    out.clear();
    if (name == nullptr) return false;
    for (const char16_t* p = name; *p != 0; ++p) {
        std::uint32_t code = *p;
        if (code >= 0xD800 && code < 0xDC00) {
            const std::uint32_t low = p[1];
            if (low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        } else if (code >= 0xDC80 && code <= 0xDCFF) {
            // A byte of a name that is not UTF-8, escaped on the way in.
            out.push_back(char(code - 0xDC00));
            continue;
        } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
        }
        appendUtf8(out, code);
    }
    return true;
}

unsigned char* allocStreamBuffer()
{
    return static_cast<unsigned char*>(allocHugeBlock(kAsyncBlockSize, kAsyncBlockSize, nullptr, nullptr));
}

void freeStreamBuffer(unsigned char* buffer) { freeHugeBlock(buffer); }

void formatStreamMessage(char* out, const char* what, int osError)
{
    if (osError != 0)
        std::snprintf(out, kAsyncMessageSize, "%s: %s", what, plat::errorText(osError));
    else
        std::snprintf(out, kAsyncMessageSize, "%s", what);
}
