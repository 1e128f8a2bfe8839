#include "runtime/AsyncFileReader.h"
#include "runtime/AsyncFileWriter.h"
#include "runtime/RefString.h"
#include "tests/FileSizeLimit.h"
#include "tests/TestTmp.h"

#include "platform/ChildProcess.h"
#include "platform/Platform.h"
#include "runtime/FileReplacement.h"
#include "tests/platform/DeniedPath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = kAsyncBlockSize;

// A name of this process's own, so test programs run side by side (several
// build trees, repeated runs) do not write each other's files.
std::string tempPath(const char* name)
{
    static const std::string prefix = [] {
        const char* dir = qvTestTmp();
        const std::string base = dir != nullptr && *dir != 0 ? dir : "/tmp";
        return base + "/asyncfile_" + std::to_string(plat::ticks()) + "_";
    }();
    return prefix + name;
}

// The test paths are ASCII, so widening byte by byte is exact.
std::u16string wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

// Bytes that differ from block to block and within a block, so a block
// written twice or out of order shows up.
std::vector<unsigned char> pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::uint32_t state = 0x9E3779B9u ^ std::uint32_t(size);
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

bool writePlain(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const plat::FileHandle file = plat::openFile(path.c_str(), plat::FileMode::Write);
    if (file == plat::kNoFile)
        return false;
    const bool ok = plat::writeFile(file, bytes.data(), bytes.size()) == std::int64_t(bytes.size());
    return plat::closeFile(file) && ok;
}

std::vector<unsigned char> readPlain(const std::string& path)
{
    std::vector<unsigned char> bytes;
    const plat::FileHandle file = plat::openFile(path.c_str(), plat::FileMode::Read);
    if (file == plat::kNoFile)
        return bytes;
    unsigned char block[65536];
    for (;;) {
        const std::int64_t n = plat::readFile(file, block, sizeof block);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), block, block + n);
    }
    plat::closeFile(file);
    return bytes;
}

// Reads a whole file through the stream the way the model readers do.
std::vector<unsigned char> readThroughStream(AsyncFileReader& reader)
{
    std::vector<unsigned char> bytes;
    while (!reader.atEnd())
        bytes.push_back(reader.getByte());
    return bytes;
}

// ---------------------------------------------------------------------------
// Reader

TEST(AsyncFileReader, MissingFileOrNullNameIsAtEndAtOnce)
{
    const std::string missing = tempPath("does_not_exist");
    plat::removeFile(missing.c_str());
    AsyncFileReader reader(wide(missing).c_str());
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(reader.failed());
    EXPECT_NE(std::strstr(reader.message(), "Cannot open file"), nullptr) << reader.message();
    EXPECT_EQ(reader.getByte(), 0);
    EXPECT_TRUE(reader.atEnd());

    AsyncFileReader none(nullptr);
    EXPECT_TRUE(none.atEnd());
    EXPECT_EQ(none.getByte(), 0);
}

TEST(AsyncFileReader, EmptyFileIsAtEndWithoutFailure)
{
    const std::string path = tempPath("empty");
    ASSERT_TRUE(writePlain(path, {}));
    AsyncFileReader reader(wide(path).c_str());
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.failed());
    EXPECT_STREQ(reader.message(), "");
    EXPECT_EQ(reader.consumed(), 0u);
    plat::removeFile(path.c_str());
}

TEST(AsyncFileReader, ReadsEveryByteAroundBlockBoundaries)
{
    const std::size_t sizes[] = {1, 4095, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 2 * kMiB + 1, 3 * kMiB + 7};
    const std::string path = tempPath("reader_sizes");
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> expected = pattern(size);
        ASSERT_TRUE(writePlain(path, expected));
        AsyncFileReader reader(wide(path).c_str());
        ASSERT_FALSE(reader.atEnd());
        EXPECT_EQ(reader.fileSize(), std::int64_t(size));
        const std::vector<unsigned char> got = readThroughStream(reader);
        // atEnd must be set by the call that returns the last byte, so the
        // callers' loop stops without reading a byte too many.
        EXPECT_EQ(got.size(), size);
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(reader.consumed(), std::uint64_t(size));
        EXPECT_FALSE(reader.failed()) << reader.message();
        EXPECT_EQ(reader.getByte(), 0) << "past the end";
    }
    plat::removeFile(path.c_str());
}

TEST(AsyncFileReader, FileCutShortWhileReadingIsAFailure)
{
    const std::string path = tempPath("reader_cut");
    const std::vector<unsigned char> bytes = pattern(4 * kMiB);
    ASSERT_TRUE(writePlain(path, bytes));
    AsyncFileReader reader(wide(path).c_str());
    ASSERT_FALSE(reader.atEnd());
    // Truncate to nothing behind the reader's back: at most the two blocks it
    // may already hold can come through, then the stream must end failed.
    ASSERT_TRUE(plat::closeFile(plat::openFile(path.c_str(), plat::FileMode::Write)));
    const std::vector<unsigned char> got = readThroughStream(reader);
    EXPECT_LE(got.size(), 2 * kMiB + 1);
    EXPECT_TRUE(reader.failed());
    EXPECT_NE(std::strstr(reader.message(), "Critical error reading file"), nullptr) << reader.message();
    plat::removeFile(path.c_str());
}

TEST(AsyncFileReader, DestroyedHalfwayStopsItsThread)
{
    const std::string path = tempPath("reader_half");
    ASSERT_TRUE(writePlain(path, pattern(5 * kMiB)));
    for (const std::size_t stopAt : {std::size_t(0), std::size_t(10), kMiB + 3}) {
        AsyncFileReader reader(wide(path).c_str());
        for (std::size_t i = 0; i < stopAt; ++i)
            reader.getByte();
        EXPECT_EQ(reader.consumed(), stopAt);
    }
    plat::removeFile(path.c_str());
}

// ---------------------------------------------------------------------------
// Writer

TEST(AsyncFileWriter, WritesAroundBlockBoundariesAndReadsBackIdentical)
{
    const std::size_t sizes[] = {0, 1, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 3};
    const std::string path = tempPath("writer_sizes");
    for (const std::size_t size : sizes) {
        for (const bool bytewise : {true, false}) {
            SCOPED_TRACE(testing::Message() << size << (bytewise ? " putChar" : " putBytes"));
            const std::vector<unsigned char> expected = pattern(size);
            {
                AsyncFileWriter writer(wide(path).c_str());
                ASSERT_FALSE(writer.closed());
                if (bytewise) {
                    for (const unsigned char byte : expected)
                        writer.putChar(byte);
                } else {
                    // Uneven pieces, so runs straddle the block boundaries.
                    std::size_t done = 0;
                    for (std::size_t piece = 1; done < size; piece = piece * 3 + 1) {
                        const std::size_t n = std::min(piece, size - done);
                        writer.putBytes(expected.data() + done, n);
                        done += n;
                    }
                }
                EXPECT_TRUE(writer.close()) << writer.message();
                EXPECT_TRUE(writer.closed());
            }
            EXPECT_EQ(plat::fileSizeOf(path.c_str()), std::int64_t(size));
            AsyncFileReader reader(wide(path).c_str());
            EXPECT_TRUE(readThroughStream(reader) == expected);
        }
    }
    plat::removeFile(path.c_str());
}

TEST(AsyncFileWriter, DestructorFlushesThePartialBlockAfterTheFullOne)
{
    const std::string path = tempPath("writer_dtor");
    const std::vector<unsigned char> expected = pattern(3 * kMiB + 12345);
    {
        AsyncFileWriter writer(wide(path).c_str());
        writer.putBytes(expected.data(), expected.size());
    }
    EXPECT_TRUE(readPlain(path) == expected);
    plat::removeFile(path.c_str());
}

TEST(AsyncFileWriter, FlushWritesWhatWasPutAndWritingGoesOn)
{
    const std::string path = tempPath("writer_flush");
    const std::vector<unsigned char> expected = pattern(2 * kMiB + 77);
    AsyncFileWriter writer(wide(path).c_str());
    // The bytes go to the file that takes the name at close().
    const std::string written = writer.writePath();
    ASSERT_FALSE(written.empty());
    writer.putBytes(expected.data(), 100);
    EXPECT_TRUE(writer.flush()) << writer.message();
    EXPECT_EQ(plat::fileSizeOf(written.c_str()), 100);
    writer.putBytes(expected.data() + 100, kMiB);
    EXPECT_TRUE(writer.flush()) << writer.message();
    EXPECT_EQ(plat::fileSizeOf(written.c_str()), std::int64_t(kMiB + 100));
    for (std::size_t i = kMiB + 100; i < expected.size(); ++i)
        writer.putChar(expected[i]);
    EXPECT_TRUE(writer.close()) << writer.message();
    EXPECT_TRUE(readPlain(path) == expected);
    plat::removeFile(path.c_str());
}

std::string writeText(void (*put)(AsyncFileWriter&))
{
    const std::string path = tempPath("writer_text");
    {
        AsyncFileWriter writer(wide(path).c_str());
        put(writer);
        EXPECT_TRUE(writer.close()) << writer.message();
    }
    const std::vector<unsigned char> bytes = readPlain(path);
    plat::removeFile(path.c_str());
    return std::string(bytes.begin(), bytes.end());
}

RefString makeRefString(const char* bytes, std::size_t length)
{
    RefString text(bytes, std::uint32_t(length));
    EXPECT_EQ(text.length(), length);
    return text;
}

TEST(AsyncFileWriter, TextPutsFollowTheLineEndRules)
{
    struct Case {
        const char* name;
        void (*put)(AsyncFileWriter&);
        std::string expected;
    };
    const Case cases[] = {
        {"refstring gets CR before LF", [](AsyncFileWriter& w) { w.putRefString(makeRefString("a\nb", 3)); },
         std::string("a\r\nb")},
        {"refstring line ends at both ends", [](AsyncFileWriter& w) { w.putRefString(makeRefString("\nx\n\n", 4)); },
         std::string("\r\nx\r\n\r\n")},
        {"existing CR LF gets another CR", [](AsyncFileWriter& w) { w.putRefString(makeRefString("a\r\n", 3)); },
         std::string("a\r\r\n")},
        {"refstring keeps NUL bytes", [](AsyncFileWriter& w) { w.putRefString(makeRefString("a\0b", 3)); },
         std::string("a\0b", 3)},
        {"crlf off writes LF alone",
         [](AsyncFileWriter& w) {
             w.setCrlf(false);
             w.putRefString(makeRefString("a\nb", 3));
         },
         std::string("a\nb")},
        {"putBytes untranslated", [](AsyncFileWriter& w) { w.putBytes("a\nb", 3); }, std::string("a\nb")},
        {"putString untranslated, stops at NUL", [](AsyncFileWriter& w) { w.putString("x\ny\0z"); },
         std::string("x\ny")},
        {"putChar untranslated", [](AsyncFileWriter& w) { w.putChar(10); }, std::string("\n")},
        {"putUnsigned",
         [](AsyncFileWriter& w) {
             w.putUnsigned(0).putChar(' ');
             w.putUnsigned(10).putChar(' ');
             w.putUnsigned(4294967295u);
         },
         std::string("0 10 4294967295")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeText(c.put), c.expected);
    }
    AsyncFileWriter writer(nullptr);
    EXPECT_TRUE(writer.crlf()) << "line feeds are written as CR LF unless asked otherwise";
}

TEST(AsyncFileWriter, TextLineEndStraddlesABlockBoundary)
{
    const std::string path = tempPath("writer_straddle");
    {
        AsyncFileWriter writer(wide(path).c_str());
        const std::vector<unsigned char> filler(kMiB - 1, 'x');
        writer.putBytes(filler.data(), filler.size());
        writer.putRefString(makeRefString("\ny", 2));
        EXPECT_TRUE(writer.close());
    }
    const std::vector<unsigned char> bytes = readPlain(path);
    ASSERT_EQ(bytes.size(), kMiB + 2);
    EXPECT_EQ(bytes[kMiB - 1], 13);
    EXPECT_EQ(bytes[kMiB], 10);
    EXPECT_EQ(bytes[kMiB + 1], 'y');
    plat::removeFile(path.c_str());
}

TEST(AsyncFileWriter, FileThatCannotBeCreatedIsClosedAndDropsOutput)
{
    AsyncFileWriter writer(wide(tempPath("no_such_dir/out.bin")).c_str());
    EXPECT_TRUE(writer.closed());
    EXPECT_TRUE(writer.failed());
    EXPECT_NE(std::strstr(writer.message(), "Cannot create file"), nullptr) << writer.message();
    for (int i = 0; i < 3 * int(kMiB); ++i)
        writer.putChar('x');
    writer.putString("more");
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.close());
}

// Writes that fail (here at a file-size limit of 0, as a full disk refuses
// them) are reported, and the output is removed.
TEST(AsyncFileWriter, WritesThatFailAsOnAFullDiskAreReported)
{
    const std::string path = tempPath("full_disk.bin");
    for (const std::size_t size : {std::size_t(10), kMiB, 3 * kMiB + 5}) {
        SCOPED_TRACE(size);
        ScopedFileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        AsyncFileWriter writer(wide(path).c_str());
        ASSERT_FALSE(writer.closed()) << writer.message();
        const std::vector<unsigned char> bytes = pattern(size);
        for (const unsigned char byte : bytes)
            writer.putChar(byte);
        EXPECT_FALSE(writer.close());
        EXPECT_TRUE(writer.failed());
        EXPECT_NE(std::strstr(writer.message(), "Critical error writing file"), nullptr) << writer.message();
        EXPECT_FALSE(writer.close()) << "a second close keeps the result";
        EXPECT_FALSE(plat::fileExists(path.c_str()));
    }
    ScopedFileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    AsyncFileWriter flushed(wide(path).c_str());
    flushed.putString("abc");
    EXPECT_FALSE(flushed.flush());
    EXPECT_TRUE(flushed.failed());
    flushed.discard();
}

}  // namespace

namespace {

TEST(AsyncFileStreams, FileNamesAreUtf16OnTheCallerSideAndUtf8OnDisk)
{
    // "ü€𝄞.bin": two-, three- and four-byte UTF-8 (the last a surrogate pair).
    const std::string utf8Name = tempPath("\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E.bin");
    std::u16string name = wide(tempPath(""));
    name += u"\u00FC\u20AC\U0001D11E.bin";
    {
        AsyncFileWriter writer(name.c_str());
        writer.putString("named");
        EXPECT_TRUE(writer.close()) << writer.message();
    }
    EXPECT_EQ(plat::fileSizeOf(utf8Name.c_str()), 5);
    AsyncFileReader reader(name.c_str());
    const std::vector<unsigned char> bytes = readThroughStream(reader);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "named");
    plat::removeFile(utf8Name.c_str());

    // An unpaired surrogate names no file that can exist.
    std::u16string broken = wide(tempPath("x"));
    broken += char16_t(0xD834);
    AsyncFileWriter writer(broken.c_str());
    EXPECT_TRUE(writer.closed());
    EXPECT_FALSE(writer.close());
    AsyncFileReader missing(broken.c_str());
    EXPECT_TRUE(missing.atEnd());
    EXPECT_TRUE(missing.failed());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Replacing the named file

// A fresh directory of the test's own, so that its listing shows every file
// a writer left.
std::string freshDirectory(const char* name)
{
    const std::string dir = tempPath(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::set<std::string> listing(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::string text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Until close() the named file keeps what it held (or does not exist); a
// writer that is discarded leaves no file at all.
TEST(AsyncFileWriter, TheNamedFileChangesOnlyWhenTheOutputIsComplete)
{
    const std::string dir = freshDirectory("replace");
    const std::string kept = dir + "/keep.ply", fresh = dir + "/new.ply";
    ASSERT_TRUE(writePlain(kept, {'o', 'l', 'd'}));
    const std::vector<unsigned char> bytes = pattern(3 * kMiB + 7);

    {
        AsyncFileWriter writer(wide(kept).c_str());
        writer.putBytes(bytes.data(), bytes.size());
        ASSERT_TRUE(writer.flush()) << writer.message();
        EXPECT_EQ(text(readPlain(kept)), "old") << "the bytes go elsewhere until close()";
        EXPECT_EQ(listing(dir).size(), 2u);
        EXPECT_TRUE(writer.close()) << writer.message();
    }
    EXPECT_TRUE(readPlain(kept) == bytes);
    EXPECT_EQ(listing(dir), std::set<std::string>{"keep.ply"});

    ASSERT_TRUE(writePlain(kept, {'o', 'l', 'd'}));
    {
        AsyncFileWriter writer(wide(kept).c_str());
        writer.putBytes(bytes.data(), bytes.size());
        writer.discard();
        EXPECT_FALSE(writer.close()) << "a discarded output never takes the name";
    }
    {
        AsyncFileWriter writer(wide(fresh).c_str());
        writer.putString("partial");
        EXPECT_TRUE(writer.finish());
        writer.discard();
    }
    EXPECT_EQ(text(readPlain(kept)), "old");
    EXPECT_EQ(listing(dir), std::set<std::string>{"keep.ply"});
    std::filesystem::remove_all(dir);
}

// Replacing keeps what the name stood for: the permissions of the former
// file, and a link, which goes on naming the file it names, now rewritten.
TEST(AsyncFileWriter, ReplacingKeepsPermissionsAndLinks)
{
    namespace fs = std::filesystem;
    const std::string dir = freshDirectory("replace_links");
    const std::string real = dir + "/real.obj", link = dir + "/link.obj";
    ASSERT_TRUE(writePlain(real, {'o', 'l', 'd'}));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.obj", link);
    {
        AsyncFileWriter writer(wide(link).c_str());
        writer.putString("new");
        EXPECT_TRUE(writer.close()) << writer.message();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(text(readPlain(real)), "new");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"link.obj", "real.obj"}));
    fs::remove_all(dir);
}

// A directory cannot be replaced: the writer refuses it at once.
TEST(AsyncFileWriter, ADirectoryIsNotReplaced)
{
    const std::string dir = freshDirectory("replace_dir");
    std::filesystem::create_directories(dir + "/out.stl");
    AsyncFileWriter writer(wide(dir + "/out.stl").c_str());
    EXPECT_TRUE(writer.closed());
    EXPECT_FALSE(writer.close());
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/out.stl"));
    EXPECT_EQ(listing(dir), std::set<std::string>{"out.stl"});
    std::filesystem::remove_all(dir);
}

std::string shellQuote(const std::string& s)
{
    std::string out(1, '\'');
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A target that is not a regular file is refused at once, and nothing is
// made beside it: a pipe (whose open for writing waits for a reader that
// may never come), a link to one, and a device. (Should the open wait after
// all, a reader is let in after a generous bound so that the test ends.)
TEST(AsyncFileWriter, TargetsThatAreNotRegularFilesAreRefusedAtOnce)
{
    const std::string dir = freshDirectory("replace_special");
    const std::string pipe = dir + "/out.ply", linkToPipe = dir + "/link.ply", linkToDevice = dir + "/null.ply";
    ASSERT_EQ(std::system(("mkfifo " + shellQuote(pipe)).c_str()), 0);
    std::filesystem::create_symlink("out.ply", linkToPipe);
    const bool haveDevice = std::filesystem::exists("/dev/null");
    if (haveDevice)
        std::filesystem::create_symlink("/dev/null", linkToDevice);
    for (const std::string& target : {pipe, linkToPipe, linkToDevice}) {
        if (target == linkToDevice && !haveDevice)
            continue;
        SCOPED_TRACE(target);
        std::future<std::string> opened = std::async(std::launch::async, [&] {
            AsyncFileWriter writer(wide(target).c_str());
            const std::string message = writer.message();
            writer.putString("bytes");
            return writer.close() ? std::string("written") : message;
        });
        const bool ended = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended)
            std::ifstream{pipe};  // a reader that closes at once lets the open return
        EXPECT_TRUE(ended) << "the writer waited for a reader of the pipe";
        EXPECT_EQ(opened.get(), "Cannot create file: Not a regular file");
    }
    EXPECT_EQ(listing(dir), (std::set<std::string>{"link.ply", "null.ply", "out.ply"}));
    std::filesystem::remove_all(dir);
}

using accesstest::deniedPath;
using accesstest::denyOnePath;

// A file the user may not write is not replaced (the rename would go
// around its permission), with the system's reason; a file the user may
// write in a folder the user may not is refused with that said, instead of
// a failure to make the new file. The check acts as a user without root's
// rights (the tests may run as root, whom the permission bits do not stop).
TEST(FileReplacement, WhatTheUserMayNotWriteIsRefusedWithTheReason)
{
    const std::string dir = freshDirectory("replace_denied");
    const std::string target = dir + "/kept.obj";
    ASSERT_TRUE(writePlain(target, {'o', 'l', 'd'}));
    struct Case {
        const char* what;
        std::string denied;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"the file", target, EACCES, "Permission denied"},
        {"its folder", std::filesystem::canonical(dir).string(), plat::kFolderNotWritable,
         "Permission denied for its folder, where the new file is made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deniedPath = c.denied;
        plat::setWriteAccessCheck(&denyOnePath);
        FileReplacement out;
        const bool opened = out.open(target.c_str());
        const int error = out.error();
        plat::setWriteAccessCheck(nullptr);
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, c.error);
        EXPECT_STREQ(plat::errorText(error), c.text);
        EXPECT_EQ(text(readPlain(target)), "old");
        EXPECT_EQ(listing(dir), std::set<std::string>{"kept.obj"});
    }
    // A file that does not exist yet is made as before.
    deniedPath = target;
    plat::setWriteAccessCheck(&denyOnePath);
    FileReplacement fresh;
    EXPECT_TRUE(fresh.open((dir + "/new.obj").c_str()));
    plat::setWriteAccessCheck(nullptr);
    EXPECT_TRUE(fresh.commit());
    EXPECT_EQ(listing(dir), (std::set<std::string>{"kept.obj", "new.obj"}));
    std::filesystem::remove_all(dir);
}

// The same with the system's own check and real permission bits, where they
// stop this process.
TEST(FileReplacement, ReadOnlyFilesAndFoldersAreRefused)
{
    namespace fs = std::filesystem;
    const std::string dir = freshDirectory("replace_readonly");
    const std::string file = dir + "/file", inFolder = dir + "/folder/file";
    fs::create_directories(dir + "/folder");
    ASSERT_TRUE(writePlain(file, {'o', 'l', 'd'}));
    ASSERT_TRUE(writePlain(inFolder, {'o', 'l', 'd'}));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir + "/folder", fs::perms::owner_read | fs::perms::owner_exec);
    const bool bitsStopUs = !std::ofstream(file, std::ios::app).is_open();
    if (bitsStopUs) {
        FileReplacement out;
        EXPECT_FALSE(out.open(file.c_str()));
        EXPECT_EQ(out.error(), EACCES);
        EXPECT_FALSE(out.open(inFolder.c_str()));
        EXPECT_EQ(out.error(), plat::kFolderNotWritable);
        EXPECT_EQ(text(readPlain(file)), "old");
        EXPECT_EQ(text(readPlain(inFolder)), "old");
        EXPECT_EQ(listing(dir + "/folder"), std::set<std::string>{"file"});
    }
    fs::permissions(dir + "/folder", fs::perms::owner_all);
    fs::remove_all(dir);
    if (!bitsStopUs)
        GTEST_SKIP() << "permission bits do not stop this process (root): the injected check above stands in";
}

// Ending the process by a signal in the middle of a replacement removes the
// file being written; the target keeps what it held. Each signal is raised
// by a child that has a replacement open (and a finished one whose file
// took its name, which must stay).
struct SignalledReplacement {
    std::string dir;
    int signal;
};

int replaceThenRaise(void* arg, int output)
{
    const auto* job = static_cast<const SignalledReplacement*>(arg);
    // The test may have been started with the signal ignored (a command in
    // the background of a shell ignores SIGINT), which the handler respects.
    std::signal(job->signal, SIG_DFL);
    FileReplacement done, open;
    const std::string finished = job->dir + "/finished.obj", target = job->dir + "/kept.obj";
    if (!done.open(finished.c_str()) || plat::writeFile(done.file(), "new", 3) != 3 || !done.commit())
        return 2;
    if (!open.open(target.c_str()) || plat::writeFile(open.file(), "new", 3) != 3)
        return 3;
    if (!plat::writeToParent(output, "open", 4))
        return 4;
    std::raise(job->signal);
    return 5;  // not reached: the signal ends the process
}

bool collectText(void* context, const void* bytes, std::size_t count)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), count);
    return true;
}

TEST(FileReplacement, ASignalThatEndsTheProcessRemovesTheFileBeingWritten)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        SignalledReplacement job{freshDirectory("replace_signal"), signal};
        ASSERT_TRUE(writePlain(job.dir + "/kept.obj", {'o', 'l', 'd'}));
        std::string said;
        const plat::ChildLimits limits{600.0, std::uint64_t(1) << 30};
        EXPECT_EQ(plat::runInChild(replaceThenRaise, &job, limits, collectText, &said), plat::ChildOutcome::Failed);
        EXPECT_EQ(said, "open") << "the child reached the signal with its replacement open";
        EXPECT_EQ(listing(job.dir), (std::set<std::string>{"finished.obj", "kept.obj"}));
        EXPECT_EQ(text(readPlain(job.dir + "/kept.obj")), "old");
        EXPECT_EQ(text(readPlain(job.dir + "/finished.obj")), "new");
        std::filesystem::remove_all(job.dir);
    }
}

}  // namespace
