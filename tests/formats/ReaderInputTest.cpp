#include "formats/ReaderInput.h"
#include "formats/WideText.h"
#include "runtime/AsyncFileReader.h"
#include "tests/TestTmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string tempPath(const std::string& name)
{
    const char* dir = qvTestTmp();
    return std::string(dir != nullptr ? dir : "/tmp") + "/readerinput_" + name;
}

// Writes bytes to a temporary file and opens it for reading.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes) : path_(tempPath(name))
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        wide_ = utf8ToWide(path_.c_str());
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char16_t* widePath() const { return wide_.c_str(); }

private:
    std::string path_;
    WideRefString wide_;
};

std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::uint32_t lineEnds;
};

TEST(ReaderInput, LineEndsOfEveryKind)
{
    const LineCase cases[] = {
        {"lf", "one\ntwo\n", {"one", "two"}, 2},
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}, 2},
        {"lone_cr", "one\rtwo\r", {"one", "two"}, 2},
        {"lfcr", "x\n\ry", {"x", "y"}, 1},
        {"no_last_end", "one\ntwo", {"one", "two"}, 1},
        {"cr_cr_lf", "a\r\r\nb", {"a", "", "", "b"}, 3},
        {"nul_ends_line", std::string("ab\0cd\n", 6), {"ab", "cd"}, 1},
        {"ff_ends_line",
         "ab\xFF"
         "cd",
         {"ab", "cd"},
         0},
        {"last_byte_after_cr", "a\rb", {"a", "b"}, 1},
        {"last_byte_after_lf", "a\nb", {"a", "b"}, 1},
        {"blank_lines", "a\n\n\nb\n", {"a", "", "", "b"}, 4},
        {"mixed", "v 1\r\nv 2\nv 3\rv 4", {"v 1", "v 2", "v 3", "v 4"}, 3},
    };
    for (const LineCase& c : cases) {
        TempFile file(c.name, c.bytes);
        AsyncFileReader reader(file.widePath());
        ReaderInput in(reader);
        std::vector<std::string> lines;
        RefString line;
        while (!in.atEnd() && lines.size() < 20) {
            readLine(in, line);
            lines.push_back(str(line));
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(in.lineCount, c.lineEnds) << c.name;
        EXPECT_TRUE(reader.atEnd()) << c.name;
    }
}

// Line ends by the pair rule, counted by scanning the bytes by index: an LF
// or CR joined by the other one right after it is one line end. A second LF
// or CR right after a first one of the same kind is a line end of its own
// that pairs with nothing (it was read ahead, so it cannot start a pair).
std::uint32_t countLineEnds(const std::string& bytes)
{
    std::uint32_t count = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        ++count;
        if (i + 1 == bytes.size())
            break;
        const char next = bytes[i + 1];
        if (next == c)
            ++count;  // the read-ahead twin ends a line alone
        i += (next == '\n' || next == '\r') ? 2 : 1;
    }
    return count;
}

TEST(ReaderInput, RandomTextKeepsEveryContentByteAndCountsEveryLineEnd)
{
    std::uint32_t state = 99;
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', 'c'};
    for (int round = 0; round < 150; ++round) {
        std::string bytes;
        state = state * 1664525u + 1013904223u;
        const int length = 1 + int(state >> 27);
        for (int k = 0; k < length; ++k) {
            state = state * 1664525u + 1013904223u;
            bytes += alphabet[(state >> 24) % sizeof alphabet];
        }
        std::string content;
        for (char c : bytes)
            if (c != '\r' && c != '\n' && c != '\0')
                content += c;

        TempFile file("random", bytes);
        AsyncFileReader reader(file.widePath());
        ReaderInput in(reader);
        RefString line;
        std::string gathered;
        int calls = 0;
        while (!in.atEnd() && calls++ < 1000) {
            readLine(in, line);
            gathered += str(line);
        }
        EXPECT_EQ(gathered, content) << "round " << round;
        EXPECT_EQ(in.lineCount, countLineEnds(bytes)) << "round " << round;
    }
}

TEST(ReaderInput, EmptyOrMissingFileDeliversNothing)
{
    TempFile empty("empty", "");
    AsyncFileReader reader(empty.widePath());
    ReaderInput in(reader);
    EXPECT_TRUE(in.atEnd());
    RefString line("old");
    readLine(in, line);
    EXPECT_EQ(line.length(), 0u);
    char buffer[4];
    EXPECT_EQ(readBytes(in, buffer, 4), 0u);

    AsyncFileReader missing(u"/nonexistent/dir/file.stl");
    ReaderInput none(missing);
    EXPECT_TRUE(none.atEnd());
}

TEST(ReaderInput, BytesAfterALineComeInFileOrder)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
        std::string rest;  // what readBytes delivers afterwards
    } cases[] = {
        {"after_lone_cr", "a\rB5", "a", "B5"},
        {"cr_cr_comes_back_as_lf", "a\r\rZ", "a", "\nZ"},
        {"lf_cr_is_one_end", "a\n\rX", "a", "X"},
        {"binary_after_five", "solid\x01\x02", "solid\x01\x02", ""},
    };
    for (const Case& c : cases) {
        TempFile file(c.name, c.bytes);
        AsyncFileReader reader(file.widePath());
        ReaderInput in(reader);
        RefString line;
        readLine(in, line);
        EXPECT_EQ(str(line), c.line) << c.name;
        char buffer[16] = {};
        const std::uint32_t n = readBytes(in, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.rest) << c.name;
        EXPECT_TRUE(in.atEnd());
    }

    // STL style: five bytes first, then lines.
    TempFile stl("stl_mix", "solid name\nfacet");
    AsyncFileReader reader(stl.widePath());
    ReaderInput in(reader);
    char head[5];
    ASSERT_EQ(readBytes(in, head, 5), 5u);
    EXPECT_EQ(std::string(head, 5), "solid");
    RefString line;
    readLine(in, line);
    EXPECT_EQ(str(line), " name");
    readLine(in, line);
    EXPECT_EQ(str(line), "facet");
    EXPECT_EQ(readBytes(in, head, 0), 0u);
}

TEST(ReaderInput, HeaderLinesStopExactlyBeforeABinaryBody)
{
    // The body's first byte is a CR or LF on purpose: readLine would take it
    // as the second half of the header's line end.
    struct Case {
        const char* name;
        std::string bytes;
        std::string body;
    } cases[] = {
        {"lf_header", "ply\nend_header\n\r\x01", "\r\x01"},
        {"crlf_header", "ply\r\nend_header\r\n\n\x02", "\n\x02"},
        {"lone_cr_header", "ply\rend_header\r\n\x03", "\n\x03"},
        {"lone_cr_cr_body", "ply\rend_header\r\r\x04", "\r\x04"},
    };
    for (const Case& c : cases) {
        TempFile file(c.name, c.bytes);
        AsyncFileReader reader(file.widePath());
        ReaderInput in(reader);
        RefString line;
        readHeaderLine(in, line);
        EXPECT_EQ(str(line), "ply") << c.name;
        readHeaderLine(in, line);
        EXPECT_EQ(str(line), "end_header") << c.name;
        EXPECT_EQ(in.lineCount, 2u);
        char body[8] = {};
        const std::uint32_t n = readBytes(in, body, sizeof body);
        EXPECT_EQ(std::string(body, n), c.body) << c.name;
    }
}

TEST(ReaderInput, LinesAcrossBlockBoundariesAndLongLines)
{
    // More than one 1 MiB block, with one line longer than the gather buffer
    // and than the first block of the string.
    std::string bytes;
    const int count = 120000;
    for (int i = 0; i < count; ++i)
        bytes += "v " + std::to_string(i) + " 0.5 1\r\n";
    const std::string longLine(70000, 'x');
    bytes += longLine + "\nend";
    TempFile file("big", bytes);
    AsyncFileReader reader(file.widePath());
    ReaderInput in(reader);
    RefString line;
    int matched = 0;
    for (int i = 0; i < count; ++i) {
        readLine(in, line);
        matched += str(line) == "v " + std::to_string(i) + " 0.5 1";
    }
    EXPECT_EQ(matched, count);
    readLine(in, line);
    EXPECT_EQ(str(line), longLine);
    readLine(in, line);
    EXPECT_EQ(str(line), "end");
    EXPECT_EQ(in.lineCount, std::uint32_t(count + 1));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(in.consumed(), bytes.size());
}

TEST(ReaderInput, AFileThatShrinksWhileReadEndsWithoutInventedBytes)
{
    // The stream notices the missing data and stops; a 0 it returns then is
    // not file data and must not be delivered. (Whether the stream returns
    // that 0 at all depends on thread timing; the outcome checked here must
    // hold either way.)
    const std::size_t size = 3 * 1024 * 1024;
    TempFile file("shrinking", std::string(size, 'q'));
    AsyncFileReader reader(file.widePath());
    ASSERT_FALSE(reader.atEnd());
    ASSERT_TRUE(std::filesystem::exists(tempPath("shrinking")));
    std::filesystem::resize_file(tempPath("shrinking"), size / 2);
    ReaderInput in(reader);
    std::vector<char> buffer(size);
    const std::uint32_t n = readBytes(in, buffer.data(), std::uint32_t(size));
    EXPECT_LT(n, size);
    EXPECT_EQ(n, reader.consumed());
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + n, 'q'), std::ptrdiff_t(n));
    RefString line;
    readLine(in, line);
    EXPECT_EQ(line.length(), 0u);
}

TEST(ReaderInput, ASharedLineIsNotOverwritten)
{
    TempFile file("shared", "first\nsecond\n");
    AsyncFileReader reader(file.widePath());
    ReaderInput in(reader);
    RefString line;
    readLine(in, line);
    const RefString kept = line;  // another owner of the first line's text
    readLine(in, line);
    EXPECT_EQ(str(kept), "first");
    EXPECT_EQ(str(line), "second");
}

TEST(ReaderInput, FileNameOfTakesTheTextAfterTheLastSeparator)
{
    struct Case {
        const char16_t* path;
        int endOffset;  // -1: whole path
        const char16_t* name;
    } cases[] = {
        {u"C:\\models/sub\\Teapot.obj", -1, u"Teapot.obj"},
        {u"/home/user\\x/mesh.ply", -1, u"mesh.ply"},
        {u"bare.stl", -1, u"bare.stl"},
        {u"dir/", -1, u""},
        {u"dir/name.ext", 8, u"name"},
        {u"M\u00F6bel/\U0001F600.wrl", -1, u"\U0001F600.wrl"},
    };
    for (const Case& c : cases) {
        const char16_t* end = c.endOffset < 0 ? nullptr : c.path + c.endOffset;
        const WideRefString name = fileNameOf(c.path, end);
        EXPECT_EQ(std::u16string(name.c_str(), name.length()), std::u16string(c.name));
    }
}

}  // namespace
