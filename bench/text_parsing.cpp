// Throughput of the text readers' shared helpers:
// - parseFloats3 on OBJ-style coordinate triples, against strtod and
//   std::from_chars on the same text (the fast path exists to beat them);
// - readLine over a file of such lines, through AsyncFileReader, against the
//   raw per-byte stream alone (what the line splitting itself costs).
// Each figure is the best of three runs.
//
// Usage: bench_text_parsing [directory]   (default: the system temp dir)
#include "formats/ReaderInput.h"
#include "formats/TextUtil.h"
#include "formats/WideText.h"
#include "runtime/AsyncFileReader.h"

#include "platform/Platform.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 2000000;
constexpr int kRounds = 3;

std::string makeText()
{
    std::string text;
    text.reserve(std::size_t(kLines) * 32);
    // The fixed seed makes the text identical from run to run, so figures can be compared.
    std::uint32_t s = 7;
    char line[96];
    for (int i = 0; i < kLines; ++i) {
        float v[3];
        for (float& x : v) {
            s = s * 1664525u + 1013904223u;
            // The shift leaves 24 bits, so the int is never negative and x lies between -976.5625
            // and just under 976.5625. The first step gives s = 1025555898; s >> 8 is 4006077, the
            // remainder 6077, and x = -993923 / 1024, printed as -970.6279.
            x = float(int(s >> 8) % 2000000 - 1000000) / 1024.0f;
        }
        std::snprintf(line, sizeof line, "%.7g %.7g %.7g\n", double(v[0]), double(v[1]), double(v[2]));
        text += line;
    }
    return text;
}

// Start of every line, with the line ends turned into NULs (as a reader's
// line buffer holds it).
std::vector<const char*> splitLines(std::string& text)
{
    // The pointers lead into text itself, so the string must outlive them and must not be resized.
    // Only a line that ends in '\n' is recorded, which makeText guarantees for each line.
    std::vector<const char*> lines;
    const char* start = text.data();
    for (char& c : text) {
        if (c == '\n') {
            c = 0;
            lines.push_back(start);
            start = &c + 1;
        }
    }
    return lines;
}

// Calls run kRounds times and keeps the shortest time. The callable must therefore start afresh on
// each call: the ones below reset their sums and reopen their files inside the lambda.
template <typename F>
double bestSeconds(F&& run)
{
    double best = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const std::int64_t t0 = plat::ticks();
        run();
        best = std::min(best, plat::secondsBetween(t0, plat::ticks()));
    }
    return best;
}

// Volatile, so the store must happen and the compiler cannot drop the loops whose results end up
// here.
volatile double sink;

// Takes the text by value because splitLines overwrites the line ends. The caller's string keeps
// its newlines for benchLines.
void benchParsers(std::string text)
{
    const std::vector<const char*> lines = splitLines(text);
    const double mb = double(text.size()) / 1e6;

    const double fast = bestSeconds([&] {
        double sum = 0;
        for (const char* l : lines) {
            float v[3];
            parseFloats3(l, v);
            sum += double(v[0]) + v[1] + v[2];
        }
        sink = sum;
    });
    const double viaStrtod = bestSeconds([&] {
        double sum = 0;
        for (const char* l : lines) {
            char* end = nullptr;
            const double a = std::strtod(l, &end);
            // strtod skips leading blanks itself, so each call can start where the previous one
            // stopped. It parses to double, while the other two parsers produce floats.
            const double b = std::strtod(end, &end);
            const double c = std::strtod(end, &end);
            sum += a + b + c;
        }
        sink = sum;
    });
    const double viaFromChars = bestSeconds([&] {
        double sum = 0;
        for (const char* l : lines) {
            // from_chars needs an explicit end, so this strlen is part of its measured time.
            const char* end = l + std::strlen(l);
            const char* p = l;
            for (int k = 0; k < 3; ++k) {
                // from_chars does not skip leading blanks and would fail on the space between two
                // numbers.
                while (*p == ' ')
                    ++p;
                float x = 0;
                p = std::from_chars(p, end, x).ptr;
                sum += x;
            }
        }
        sink = sum;
    });
    std::printf("parse %d triples (%.1f MB):\n", kLines, mb);
    std::printf("  parseFloats3     %7.3f s  %7.1f MB/s\n", fast, mb / fast);
    std::printf("  strtod x3        %7.3f s  %7.1f MB/s\n", viaStrtod, mb / viaStrtod);
    std::printf("  from_chars x3    %7.3f s  %7.1f MB/s\n", viaFromChars, mb / viaFromChars);
}

void benchLines(const std::string& text, const std::string& dir)
{
    const std::string path = dir + "/bench_text_parsing.txt";
    // Binary mode keeps '\n' as one byte on every platform, so the file size equals text.size(),
    // from which the MB/s are computed.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const WideRefString widePath = utf8ToWide(path.c_str());
    const double mb = double(text.size()) / 1e6;

    std::uint32_t lineCount = 0;
    const double lines = bestSeconds([&] {
        // Opened anew in each run, so reading starts at the first byte and the opening is part of
        // the time.
        AsyncFileReader file(widePath.c_str());
        ReaderInput in(file);
        // One string serves all lines of a run.
        RefString line;
        std::uint64_t total = 0;
        while (!in.atEnd()) {
            readLine(in, line);
            total += line.length();
        }
        // The reader's own count, taken from the last run, for the report.
        lineCount = in.lineCount;
        sink = double(total);
    });
    // The baseline: the same file through the same AsyncFileReader, with no line assembled.
    const double bytes = bestSeconds([&] {
        AsyncFileReader file(widePath.c_str());
        std::uint64_t total = 0;
        while (!file.atEnd())
            total += file.getByte();
        sink = double(total);
    });
    // Both measurements read this file, so it is removed only after the second.
    std::remove(path.c_str());
    std::printf("read %u lines (%.1f MB) from %s:\n", lineCount, mb, dir.c_str());
    std::printf("  readLine         %7.3f s  %7.1f MB/s\n", lines, mb / lines);
    std::printf("  getByte only     %7.3f s  %7.1f MB/s\n", bytes, mb / bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string text = makeText();
    benchParsers(text);
    benchLines(text, dir);
    return 0;
}
