// Inputs that once broke, or are built to break, an importer: every file of
// tests/data/fuzz-regressions/ is imported through the registry by its
// extension, as the program does. The import must end (no crash, no hang,
// no sanitizer report) with a model or with at least one message. Inputs
// found by the fuzzers (fuzz/) are added here with the fix they needed.
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "model/SceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> regressionInputs()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QV_TEST_DATA "/fuzz-regressions"))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzRegression, EveryInputEndsWithAModelOrAMessage)
{
    const std::vector<std::filesystem::path> files = regressionInputs();
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        for (Precision precision : {Precision::Single, Precision::Double}) {
            WideRefString path = utf8ToWide(file.string().c_str());
            ImportContext context;
            SceneNode* node = importFile(context, nullptr, path.c_str(), precision);
            EXPECT_TRUE(node != nullptr || !context.log.isEmpty());
            delete node;
        }
    }
}

// The hostile counts must be refused with a message, not answered with an
// attempt to reserve what the header claims.
TEST(FuzzRegression, CountsBeyondTheFileAreReported)
{
    for (const char* name : {"ply-count-beyond-file.ply", "stl-count-beyond-file.stl", "wrl-deep-nesting.wrl"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(QV_TEST_DATA "/fuzz-regressions/") + name;
        WideRefString path = utf8ToWide(file.c_str());
        ImportContext context;
        SceneNode* node = importFile(context, nullptr, path.c_str(), Precision::Single);
        EXPECT_FALSE(context.log.isEmpty());
        delete node;
    }
}

}  // namespace
