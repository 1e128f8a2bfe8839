// The name a written file gives a texture: relative to the written file's
// folder where the two share a folder below the root, absolute elsewhere,
// with symbolic links followed as the file system follows them.
//
//   <root>/src/tex.png
//   <root>/out/deep/                the written file's folder
//   <root>/real/deep/out/           a folder that <root>/links/out links to
//   <root>/links/tex.png
//   <root>/elsewhere/               the current folder of the relative cases
#include "formats/TexturePaths.h"
#include "tests/TestTmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

fs::path scratch()
{
    const fs::path root = fs::path(qvTestTmp()) / "texture-names";
    fs::remove_all(root);
    for (const char* folder : {"src", "out/deep", "real/deep/out", "links", "elsewhere"})
        fs::create_directories(root / folder);
    for (const char* file : {"src/tex.png", "links/tex.png", "out/deep/tex.png"})
        std::ofstream(root / file) << "texels";
    fs::create_directory_symlink(root / "real/deep/out", root / "links/out");
    return root;
}

std::string nameFrom(const std::string& image, const std::string& directory)
{
    return str(textureNameFrom(RefString(image.c_str()), RefString(directory.c_str())));
}

// Puts the process into a folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(saved_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path saved_;
};

struct Case {
    const char* image;      // below <root> unless it begins with '/' or is no path
    const char* directory;  // below <root>
    const char* expected;
};

}  // namespace

TEST(TextureNames, AreRelativeToTheWrittenFilesFolder)
{
    const fs::path root = scratch();
    const Case cases[] = {
        {"out/deep/tex.png", "out/deep", "tex.png"},
        {"out/deep/tex.png", "out/deep/", "tex.png"},
        {"src/tex.png", "out/deep", "../../src/tex.png"},
        {"out/deep/../../src/./tex.png", "out/deep", "../../src/tex.png"},
        // Through the link, "out" is <root>/real/deep/out.
        {"links/tex.png", "links/out", "../../../links/tex.png"},
        // ".." after a link leaves the folder it links to.
        {"links/out/../tex.png", "out/deep", "../../real/deep/tex.png"},
        // A texture that does not exist is named all the same.
        {"src/missing.png", "out/deep", "../../src/missing.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " from " + c.directory);
        EXPECT_EQ(nameFrom((root / c.image).string(), (root / c.directory).string()), c.expected);
    }
}

// The driver's case: a model named relative to the current folder, written
// into a folder given either way.
TEST(TextureNames, RelativePathsAreTakenFromTheCurrentFolder)
{
    const fs::path root = scratch();
    CurrentFolder in(root / "elsewhere");
    EXPECT_EQ(nameFrom("../src/tex.png", (root / "out/deep").string()), "../../src/tex.png");
    EXPECT_EQ(nameFrom("../src/tex.png", "../out/deep/"), "../../src/tex.png");
    EXPECT_EQ(nameFrom("../out/deep/tex.png", "../out/deep"), "tex.png");
    EXPECT_EQ(nameFrom("tex.png", ""), "tex.png");
    EXPECT_EQ(nameFrom("../src/tex.png", ""), "../src/tex.png");
}

// Where only the root of the file system is shared, the name is absolute;
// names that are not paths here stay as they are.
TEST(TextureNames, AreAbsoluteOrKeptWhereNoRelativeNameServes)
{
    const fs::path root = scratch();
    const std::string out = (root / "out/deep").string();
    EXPECT_EQ(nameFrom("/qv-no-such-folder/t.png", out), "/qv-no-such-folder/t.png");
    EXPECT_EQ(nameFrom("/qv-no-such-folder/a/../t.png", out), "/qv-no-such-folder/t.png");
    EXPECT_EQ(nameFrom("*0", out), "*0");
    EXPECT_EQ(nameFrom("D:/maps/t.png", out), "D:/maps/t.png");
    EXPECT_EQ(nameFrom("", out), "");
    // The written file's folder alone on the root: only "/" is shared.
    EXPECT_EQ(nameFrom((root / "src/tex.png").string(), "/"), fs::canonical(root / "src/tex.png").string());
}
