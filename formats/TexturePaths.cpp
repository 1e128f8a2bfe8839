#include "formats/TexturePaths.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The absolute path of p (relative to the current folder) with the links of
// its existing part resolved and without "." and ".." steps.
fs::path resolved(const fs::path& p)
{
    std::error_code error;
    const fs::path whole = fs::absolute(p, error);
    if (error)
        return p.lexically_normal();
    fs::path out = fs::weakly_canonical(whole, error);
    if (error)
        out = whole.lexically_normal();
    // "/out/deep/" names the folder "/out/deep".
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path())
        out = out.parent_path();
    return out;
}

// How many leading steps two absolute paths share ("/" is the first).
int sharedSteps(const fs::path& a, const fs::path& b)
{
    int n = 0;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        ++n;
    return n;
}

}  // namespace

RefString textureNameFrom(const RefString& imagePath, const RefString& outputDirectory)
{
    const std::string given(imagePath.data(), imagePath.length());
    if (given.empty() || given[0] == '*' || (given.size() >= 2 && given[1] == ':'))
        return imagePath;
    const fs::path texture = resolved(fs::path(given));
    const std::string directory(outputDirectory.data(), outputDirectory.length());
    const fs::path folder = resolved(directory.empty() ? fs::path(".") : fs::path(directory));
    std::string name;
    if (texture.is_absolute() && folder.is_absolute() && sharedSteps(texture, folder) > 1)
        name = texture.lexically_relative(folder).generic_string();
    if (name.empty())
        name = texture.generic_string();
    const RefString out(name.data(), std::uint32_t(name.size()));
    return out.length() == name.size() ? out : imagePath;
}
