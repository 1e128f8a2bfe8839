// Tests that read the shared real model files (QV_SHARED_DATA, found by the
// build beside the source tree): without them the test is skipped with the
// reason, unless the environment has QV_REQUIRE_SHARED_DATA=1 (CI sets it),
// when the missing file fails the test.
//
//   const std::string path = sharedDataPath("ply/horse_binLE_normals.ply");
//   QV_REQUIRE_SHARED_FILE(path);
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

inline std::string sharedDataPath(const std::string& relative) { return std::string(QV_SHARED_DATA) + "/" + relative; }

inline bool sharedDataRequired()
{
    const char* value = std::getenv("QV_REQUIRE_SHARED_DATA");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Skips (or fails, when the data is required) the calling test when the
// shared folder is missing. Use at the top level of the test body.
#define QV_REQUIRE_SHARED_DATA() QV_REQUIRE_SHARED_FILE(std::string(QV_SHARED_DATA))

// The same for one file of the folder.
#define QV_REQUIRE_SHARED_FILE(path)                                                                                 \
    do {                                                                                                             \
        const std::string qvSharedPath_ = (path);                                                                    \
        if (!std::filesystem::exists(qvSharedPath_)) {                                                               \
            if (sharedDataRequired())                                                                                \
                FAIL() << "shared model data missing (QV_REQUIRE_SHARED_DATA=1): " << qvSharedPath_;                 \
            else                                                                                                     \
                GTEST_SKIP() << "shared model data absent (configure with -DQV_SHARED_DATA=...): " << qvSharedPath_; \
        }                                                                                                            \
    } while (0)
