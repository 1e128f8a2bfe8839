/*
 * Turns the byte names that OBJ and MTL files give for other files into wide paths, and cuts the
 * directory off a wide path. namedFilePath widens the name, puts the directory before it and only
 * then rewrites separators. The directory is joined as it stands, so it has to end in a separator
 * already, as the result of directoryOf does.
 */
#include "formats/obj/ObjPaths.h"

#include "formats/ReaderInput.h"
#include "formats/WideText.h"

#include <string>

namespace {

bool isAbsoluteName(const char* name, std::uint32_t length)
{
    return (length >= 1 && (name[0] == '/' || name[0] == '\\')) || (length >= 2 && name[1] == ':');
}

WideRefString widenName(const char* name, std::uint32_t length)
{
    const RefString terminated(name, length);
    WideRefString wide = utf8ToWide(terminated.c_str());
    // No output for a non-empty name means the UTF-8 conversion failed, so each byte then becomes
    // the code unit of equal value: 0xE9 becomes U+00E9.
    if (wide.length() != 0 || length == 0)
        return wide;
    std::u16string latin1;
    latin1.reserve(length);
    // Without the unsigned cast, a signed char of 0xE9 would widen to 0xFFE9.
    for (std::uint32_t i = 0; i < length; ++i)
        latin1.push_back(char16_t(static_cast<unsigned char>(name[i])));
    wide.fromUtf16(latin1.c_str(), std::uint32_t(latin1.size()));
    return wide;
}

}  // namespace

WideRefString namedFilePath(const char16_t* directory, const char* name, std::uint32_t length)
{
    const WideRefString wideName = widenName(name, length);
    std::u16string joined;
    if (!isAbsoluteName(name, length) && directory != nullptr)
        joined = directory;
    // Rewriting starts here, so backslashes in the directory stay as given.
    const std::size_t nameStart = joined.size();
    joined.append(wideName.c_str(), wideName.length());
    // Files written on Windows name their textures and libraries with '\'
    // (".\\wood.jpg"); here '/' is the only separator.
    for (std::size_t i = nameStart; i < joined.size(); ++i)
        if (joined[i] == u'\\')
            joined[i] = u'/';
    WideRefString path;
    path.fromUtf16(joined.c_str(), std::uint32_t(joined.size()));
    return path;
}

WideRefString directoryOf(const char16_t* path)
{
    WideRefString directory;
    if (path == nullptr)
        return directory;
    const WideRefString name = fileNameOf(path);
    const std::size_t total = std::char_traits<char16_t>::length(path);
    // For "a/b.obj" this keeps 7 - 5 = 2 units, "a/".
    directory.fromUtf16(path, std::uint32_t(total - name.length()));
    return directory;
}
