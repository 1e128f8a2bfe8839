// Word splitters of the text readers (declared in TextUtil.h).
#include "formats/StringList.h"
#include "formats/TextUtil.h"

namespace {

// Appends every non-empty run of [begin, end) between separators; runs of
// separators and separators at either end give no empty words.
template <typename IsSeparator>
void splitWords(const char* begin, const char* end, StringList& list, IsSeparator isSeparator)
{
    list.clear();
    const char* p = begin;
    while (p < end) {
        while (p < end && isSeparator(*p))
            ++p;
        const char* wordStart = p;
        while (p < end && !isSeparator(*p))
            ++p;
        if (p == wordStart)
            continue;
        RefString word;
        // Out of memory: the word is left out; the reader sees fewer words.
        if (!word.fromBytes(wordStart, std::uint32_t(p - wordStart)))
            continue;
        if (!list.append(word))
            return;
    }
}

}  // namespace

void splitAtSpaces(const char* begin, const char* end, StringList& list)
{
    splitWords(begin, end, list, [](char c) { return c == ' '; });
}

void splitAtBlanks(const char* begin, const char* end, StringList& list)
{
    splitWords(begin, end, list, [](char c) { return c == ' ' || c == '\t'; });
}
