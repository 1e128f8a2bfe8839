// Streams a 256 MB file through AsyncFileWriter and AsyncFileReader and, in
// the same run, through a plain read/write loop of the same 1 MiB block size.
//
// Two kinds of caller are measured:
// - per byte: every byte is produced (writing) or consumed (reading) one at a
//   time with a small dependent computation, as the model readers and writers
//   do; the plain loop does the same work on its own 1 MiB buffer;
// - bulk (writing only): whole 1 MiB blocks handed to putBytes against plain
//   writes of the same blocks.
// Writes are forced to the disk at the end in both (the stream does it on
// close). Each figure is the best of five runs, the two paths taking turns
// to go first.
//
// Usage: bench_file_streams [directory]   (default: the system temp dir)
#include "runtime/AsyncFileReader.h"
#include "runtime/AsyncFileWriter.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = kAsyncBlockSize;
constexpr std::size_t kFileBytes = 256 * kBlock;
constexpr int kRounds = 5;

// Byte producer of the per-byte writes: a linear congruential sequence.
struct Producer {
    std::uint32_t state = 12345;
    unsigned char next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char>(state >> 24);
    }
};

// Byte consumer of the per-byte reads: FNV-1a, so every byte counts and the
// result checks that both paths saw the same bytes.
struct Consumer {
    std::uint32_t hash = 2166136261u;
    void take(unsigned char byte) { hash = (hash ^ byte) * 16777619u; }
};

std::u16string wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

double megabytesPerSecond(std::int64_t from, std::int64_t to)
{
    return double(kFileBytes) / (1024.0 * 1024.0) / plat::secondsBetween(from, to);
}

bool plainWritePerByte(const std::string& path)
{
    const plat::FileHandle file = plat::openFile(path.c_str(), plat::FileMode::Write);
    if (file == plat::kNoFile)
        return false;
    std::vector<unsigned char> block(kBlock);
    Producer producer;
    bool ok = true;
    for (std::size_t done = 0; done < kFileBytes && ok; done += kBlock) {
        for (std::size_t i = 0; i < kBlock; ++i)
            block[i] = producer.next();
        ok = plat::writeFile(file, block.data(), kBlock) == std::int64_t(kBlock);
    }
    ok = plat::flushFile(file) && ok;
    return plat::closeFile(file) && ok;
}

bool streamWritePerByte(const std::string& path)
{
    AsyncFileWriter writer(wide(path).c_str());
    Producer producer;
    for (std::size_t i = 0; i < kFileBytes; ++i)
        writer.putChar(producer.next());
    return writer.close();
}

bool plainWriteBulk(const std::string& path, const std::vector<unsigned char>& block)
{
    const plat::FileHandle file = plat::openFile(path.c_str(), plat::FileMode::Write);
    if (file == plat::kNoFile)
        return false;
    bool ok = true;
    for (std::size_t done = 0; done < kFileBytes && ok; done += kBlock)
        ok = plat::writeFile(file, block.data(), kBlock) == std::int64_t(kBlock);
    ok = plat::flushFile(file) && ok;
    return plat::closeFile(file) && ok;
}

bool streamWriteBulk(const std::string& path, const std::vector<unsigned char>& block)
{
    AsyncFileWriter writer(wide(path).c_str());
    for (std::size_t done = 0; done < kFileBytes; done += kBlock)
        writer.putBytes(block.data(), kBlock);
    return writer.close();
}

bool plainReadPerByte(const std::string& path, std::uint32_t& hash)
{
    const plat::FileHandle file = plat::openFile(path.c_str(), plat::FileMode::Read);
    if (file == plat::kNoFile)
        return false;
    std::vector<unsigned char> block(kBlock);
    Consumer consumer;
    std::size_t total = 0;
    for (;;) {
        const std::int64_t n = plat::readFile(file, block.data(), kBlock);
        if (n <= 0)
            break;
        for (std::int64_t i = 0; i < n; ++i)
            consumer.take(block[std::size_t(i)]);
        total += std::size_t(n);
    }
    plat::closeFile(file);
    hash = consumer.hash;
    return total == kFileBytes;
}

bool streamReadPerByte(const std::string& path, std::uint32_t& hash)
{
    AsyncFileReader reader(wide(path).c_str());
    Consumer consumer;
    while (!reader.atEnd())
        consumer.take(reader.getByte());
    hash = consumer.hash;
    return reader.consumed() == kFileBytes && !reader.failed();
}

struct Pair {
    const char* name;
    double plain = 0;
    double stream = 0;
};

void report(const Pair& pair)
{
    std::printf("%-24s plain %8.1f MB/s   stream %8.1f MB/s   stream/plain %5.1f%%\n", pair.name, pair.plain,
                pair.stream, 100.0 * pair.stream / pair.plain);
}

// Times one run of step; 0 when it failed.
template <class Step>
double timed(Step step)
{
    const std::int64_t from = plat::ticks();
    if (!step())
        return 0;
    return megabytesPerSecond(from, plat::ticks());
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path(error);
    const fs::path dir = base / ("qv_bench_file_streams_" + std::to_string(plat::ticks()));
    if (!fs::create_directories(dir, error)) {
        std::fprintf(stderr, "cannot create %s\n", dir.string().c_str());
        return 1;
    }
    const std::string plainPath = (dir / "plain.bin").string();
    const std::string streamPath = (dir / "stream.bin").string();
    std::printf("file streams: %zu MB in %s, block %zu KiB, best of %d\n", kFileBytes >> 20, dir.string().c_str(),
                kBlock >> 10, kRounds);

    std::vector<unsigned char> block(kBlock);
    Producer producer;
    for (unsigned char& byte : block)
        byte = producer.next();

    Pair writeBytes{"write per byte"}, writeBulk{"write 1 MiB blocks"}, readBytes{"read per byte"};
    bool ok = true;
    std::uint32_t plainHash = 0, streamHash = 0;
    for (int round = 0; round < kRounds && ok; ++round) {
        // Alternate which path goes first, and remove each target before its
        // (timed) write, so neither pays for freeing the other's old pages.
        const bool streamFirst = round % 2 == 1;
        double wp = 0, ws = 0, rp = 0, rs = 0, bp = 0, bs = 0;
        auto fresh = [](const std::string& path) { plat::removeFile(path.c_str()); };
        auto plainPerByte = [&] {
            fresh(plainPath);
            wp = timed([&] { return plainWritePerByte(plainPath); });
        };
        auto streamPerByte = [&] {
            fresh(streamPath);
            ws = timed([&] { return streamWritePerByte(streamPath); });
        };
        streamFirst ? (streamPerByte(), plainPerByte()) : (plainPerByte(), streamPerByte());
        auto plainRead = [&] { rp = timed([&] { return plainReadPerByte(plainPath, plainHash); }); };
        auto streamRead = [&] { rs = timed([&] { return streamReadPerByte(streamPath, streamHash); }); };
        streamFirst ? (streamRead(), plainRead()) : (plainRead(), streamRead());
        auto plainBulk = [&] {
            fresh(plainPath);
            bp = timed([&] { return plainWriteBulk(plainPath, block); });
        };
        auto streamBulk = [&] {
            fresh(streamPath);
            bs = timed([&] { return streamWriteBulk(streamPath, block); });
        };
        streamFirst ? (streamBulk(), plainBulk()) : (plainBulk(), streamBulk());
        ok = wp > 0 && ws > 0 && rp > 0 && rs > 0 && bp > 0 && bs > 0 && plainHash == streamHash;
        writeBytes.plain = std::max(writeBytes.plain, wp);
        writeBytes.stream = std::max(writeBytes.stream, ws);
        readBytes.plain = std::max(readBytes.plain, rp);
        readBytes.stream = std::max(readBytes.stream, rs);
        writeBulk.plain = std::max(writeBulk.plain, bp);
        writeBulk.stream = std::max(writeBulk.stream, bs);
    }
    fs::remove_all(dir, error);
    if (!ok) {
        std::fprintf(stderr, "a run failed or the two paths read different bytes\n");
        return 1;
    }
    report(writeBytes);
    report(readBytes);
    report(writeBulk);
    return 0;
}
