// The directory where a test program writes its scratch files: a folder of
// its own process under QV_TEST_TMP (set by CTest), so that tests running
// side by side never share a file name, emptied when the process first asks
// for it.
#pragma once

#include "platform/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline const char* qvTestTmp()
{
    static const std::string dir = [] {
        const char* base = std::getenv("QV_TEST_TMP");
        std::string path =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/p" + std::to_string(plat::processId());
        // Process ids come round again (often within a few runs of the
        // suite on a busy machine): a folder of this name was left by a
        // process that has ended, and its files must not meet this one's.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path, ignored);
        return path;
    }();
    return dir.c_str();
}
