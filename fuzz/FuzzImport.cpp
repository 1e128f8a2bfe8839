// libFuzzer entry for one importer: the bytes become a file with the format's
// extension in a directory private to this process, and the file is imported
// through the registry exactly as the program does. The build compiles this
// file once per format with QV_FUZZ_EXTENSION set ("obj", "mtl", ..., and
// "fbx", "3ds", "dae" for the exchange over Assimp).
//
// Any message or any result is fine; what must never happen is a crash, a
// sanitizer report, a hang or memory growth past the fuzzer's limits.
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/SceneNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifndef QV_FUZZ_EXTENSION
#error "QV_FUZZ_EXTENSION must name the format's extension"
#endif

namespace {

namespace fs = std::filesystem;

// Created once; removed at exit. Two fuzzer processes (-jobs) never share it.
class PrivateDirectory {
public:
    PrivateDirectory()
    {
        std::random_device random;
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate =
                base / ("qv-fuzz-" QV_FUZZ_EXTENSION "-" + std::to_string(random()) + std::to_string(random()));
            if (fs::create_directory(candidate, error))
                path_ = candidate;
        }
        if (path_.empty()) {
            std::fprintf(stderr, "fuzz: cannot create a private temp directory\n");
            std::abort();
        }
        file_ = (path_ / ("input." QV_FUZZ_EXTENSION)).string();
    }
    ~PrivateDirectory()
    {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const std::string& file() const { return file_; }

private:
    fs::path path_;
    std::string file_;
};

bool writeInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static PrivateDirectory directory;
    static const bool registered = [] {
        registerImporters();
        return true;
    }();
    (void)registered;
    if (!writeInput(directory.file(), data, size))
        std::abort();

    // Single precision on even first bytes, double on odd ones, so both mesh
    // precisions see hostile input without a second target.
    const Precision precision = size > 0 && (data[0] & 1) != 0 ? Precision::Double : Precision::Single;
    WideRefString path = utf8ToWide(directory.file().c_str());
    {
        ImportContext context;
        SceneNode* node = importFile(context, nullptr, path.c_str(), precision);
        delete node;
    }
    std::remove(directory.file().c_str());
    return 0;
}
