// The STL reader: ascii and binary bodies, the binary retry, welding into
// one mesh, messages, and the real and malformed files of the test data.
#include "StlTestSupport.h"

#include "formats/stl/StlReader.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include "tests/SharedData.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace stltest;

namespace {

void expectPosition(const MeshBase* mesh, std::uint32_t v, float x, float y, float z)
{
    float p[3];
    ASSERT_TRUE(mesh->getPosition(v, p));
    EXPECT_EQ(p[0], x);
    EXPECT_EQ(p[1], y);
    EXPECT_EQ(p[2], z);
}

void expectFace(const MeshBase* mesh, std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    std::uint32_t x, y, z;
    ASSERT_TRUE(mesh->getFaceVertices(f, x, y, z));
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
    EXPECT_EQ(z, c);
}

std::string asciiFacet(const char* a, const char* b, const char* c)
{
    return std::string("  facet normal 0 0 1\n    outer loop\n      vertex ") + a + "\n      vertex " + b +
           "\n      vertex " + c + "\n    endloop\n  endfacet\n";
}

}  // namespace

// Two facets (a, b, c) and (c, b, d): vertices are numbered in order of first
// appearance from the last facet back to the first, faces keep file order.
TEST(StlReader, WeldsInOrderOfFirstAppearanceFromTheLastFacet)
{
    const std::string text = "solid pair\n" + asciiFacet("0 0 0", "1 0 0", "0 1 0") +
                             asciiFacet("0 1 0", "1 0 0", "1 1 0") + "endsolid pair\n";
    Imported r;
    import(r, writeFile("pair.stl", text));
    ASSERT_NE(r.mesh(), nullptr);
    EXPECT_TRUE(r.messages.empty());
    const MeshBase* mesh = r.mesh();
    ASSERT_EQ(mesh->vertexCount(), 4u);
    ASSERT_EQ(mesh->faceCount(), 2u);
    expectPosition(mesh, 0, 0, 1, 0);  // c
    expectPosition(mesh, 1, 1, 0, 0);  // b
    expectPosition(mesh, 2, 1, 1, 0);  // d
    expectPosition(mesh, 3, 0, 0, 0);  // a
    expectFace(mesh, 0, 3, 1, 0);
    expectFace(mesh, 1, 0, 1, 2);
    EXPECT_EQ(std::string(r.node->name.c_str()), "stl_pair.stl");
    EXPECT_EQ(std::string(r.meshNode()->name.c_str()), "pair");
    EXPECT_EQ(std::string(mesh->name.c_str()), "pair");
    EXPECT_EQ(mesh->precision, Precision::Single);
}

TEST(StlReader, DoublePrecisionAndModes)
{
    const std::string path = writeFile("modes.stl", "solid m\n" + asciiFacet("0.1 0 0", "1 0 0", "0 1 0"));
    Imported d;
    import(d, path, 1);
    ASSERT_NE(d.mesh(), nullptr);
    EXPECT_EQ(d.mesh()->precision, Precision::Double);
    double p[3];
    ASSERT_TRUE(d.mesh()->getPositionD(0, p));  // welded from the single-precision value
    EXPECT_EQ(p[0], double(0.1f));

    // A precision outside the enumeration reads nothing, says nothing.
    Imported none;
    const std::u16string w = wide(path);
    none.node = importFile(none.context, "stl", w.c_str(), static_cast<Precision>(2));
    EXPECT_EQ(none.node, nullptr);
    EXPECT_TRUE(none.context.log.isEmpty());
}

// Ascii files that begin with "SOLID", blanks or a UTF-8 byte-order mark are
// ascii, with keywords in any letter case (no binary retry, no message).
TEST(StlReader, AsciiDetectionToleratesCaseBlanksAndByteOrderMark)
{
    const std::string body =
        "  FACET NORMAL 0 0 1\n    OUTER LOOP\n      VERTEX 0 0 0\n      VERTEX 1 0 0\n"
        "      VERTEX 0 1 0\n    ENDLOOP\n  ENDFACET\n";
    const struct {
        const char* name;
        std::string prefix;
    } cases[] = {
        {"upper.stl", "SOLID up\n"},
        {"blank.stl", "  \t solid up\n"},
        {"lines.stl", "\r\n\nsolid up\n"},
        {"bom.stl", "\xEF\xBB\xBFsolid up\n"},
        {"bomblank.stl", "\xEF\xBB\xBF solid up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Imported r;
        import(r, writeFile(c.name, c.prefix + body + "ENDSOLID up\n"));
        ASSERT_NE(r.mesh(), nullptr);
        EXPECT_EQ(r.mesh()->faceCount(), 1u);
        EXPECT_EQ(std::string(r.mesh()->name.c_str()), "up");
        EXPECT_TRUE(r.messages.empty());
    }
    // Line numbers still count the line ends before "solid": the bad line
    // is line 4 of the file.
    Imported r;
    import(r, writeFile("lines2.stl", "\n\nsolid x\nendfoo\n" + asciiFacet("0 0 0", "1 0 0", "0 1 0")));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], (Message{StlInvalidLine, 4}));
}

TEST(StlReader, ShortAndEmptyFiles)
{
    Imported empty;
    import(empty, writeFile("empty.stl", ""));
    EXPECT_EQ(empty.node, nullptr);
    EXPECT_EQ(empty.indices(), std::vector<int>{StlCannotOpen});

    Imported missing;
    import(missing, tempPath("does_not_exist.stl"));
    EXPECT_EQ(missing.node, nullptr);
    EXPECT_EQ(missing.indices(), std::vector<int>{StlCannotOpen});

    for (const char* bytes : {"s", "so", "sol", "soli"}) {
        Imported r;
        import(r, writeFile("short.stl", bytes));
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.indices(), std::vector<int>{StlInvalidFile});
    }
    // Just "solid": ascii finds nothing, the binary attempt has no header.
    Imported solid;
    import(solid, writeFile("solid.stl", "solid"));
    EXPECT_EQ(solid.node, nullptr);
    EXPECT_EQ(solid.indices(), (std::vector<int>{StlInvalidFile, StlNoFacets, StlTryBinary, StlInvalidFile}));
}

TEST(StlReader, BinaryCountDecidesWhereFacetsEnd)
{
    const BinaryFacet a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const BinaryFacet b{{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
    const BinaryFacet c{{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}};

    // Exact: three facets.
    Imported exact;
    import(exact, writeFile("exact.stl", binaryStl("model", 3, {a, b, c})));
    ASSERT_NE(exact.mesh(), nullptr);
    EXPECT_EQ(exact.mesh()->faceCount(), 3u);
    EXPECT_TRUE(exact.messages.empty());

    // Trailing bytes after the counted facets are not facets.
    std::string trailing = binaryStl("model", 2, {a, b, c});
    trailing += "some trailing text";
    Imported t;
    import(t, writeFile("trailing.stl", trailing));
    ASSERT_NE(t.mesh(), nullptr);
    EXPECT_EQ(t.mesh()->faceCount(), 2u);
    EXPECT_EQ(t.mesh()->vertexCount(), 4u);
    EXPECT_TRUE(t.messages.empty());

    // A count larger than the file: the facets it holds, reported truncated.
    Imported shortFile;
    import(shortFile, writeFile("truncated.stl", binaryStl("model", 1000, {a, b, c})));
    ASSERT_NE(shortFile.mesh(), nullptr);
    EXPECT_EQ(shortFile.mesh()->faceCount(), 3u);
    EXPECT_EQ(shortFile.indices(), std::vector<int>{StlTruncated});
    EXPECT_EQ(shortFile.lines(),
              std::vector<std::string>{"stl Importer error: the file ends after 3 of its 1000 facets"});

    // The count is unsigned: all 32 bits set is told as it stands.
    Imported allBits;
    import(allBits, writeFile("all_bits.stl", binaryStl("model", 0xFFFFFFFFu, {a, b})));
    ASSERT_NE(allBits.mesh(), nullptr);
    EXPECT_EQ(allBits.mesh()->faceCount(), 2u);
    EXPECT_EQ(allBits.lines(),
              std::vector<std::string>{"stl Importer error: the file ends after 2 of its 4294967295 facets"});

    // A count of 0 in front of records was never filled in.
    Imported zero;
    import(zero, writeFile("zero.stl", binaryStl("model", 0, {a, b})));
    ASSERT_NE(zero.mesh(), nullptr);
    EXPECT_EQ(zero.mesh()->faceCount(), 2u);

    // Header and count only: no facets, no result.
    Imported nothing;
    import(nothing, writeFile("nothing.stl", binaryStl("model", 0, {})));
    EXPECT_EQ(nothing.node, nullptr);
    EXPECT_EQ(nothing.indices(), std::vector<int>{StlNoFacets});

    // Shorter than a header and its count.
    Imported tiny;
    import(tiny, writeFile("tiny.stl", std::string(82, 'x')));
    EXPECT_EQ(tiny.node, nullptr);
    EXPECT_EQ(tiny.indices(), std::vector<int>{StlInvalidFile});
}

TEST(StlReader, BinaryLastRecordCutShort)
{
    const BinaryFacet a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const BinaryFacet b{{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
    std::string full = binaryStl("m", 2, {a, b});
    // Only the attribute word missing: the facet is kept.
    Imported kept;
    import(kept, writeFile("noattr.stl", full.substr(0, full.size() - 2)));
    ASSERT_NE(kept.mesh(), nullptr);
    EXPECT_EQ(kept.mesh()->faceCount(), 2u);
    // Cut inside the corners: dropped, and the file is reported truncated.
    Imported cut;
    import(cut, writeFile("cut.stl", full.substr(0, full.size() - 10)));
    ASSERT_NE(cut.mesh(), nullptr);
    EXPECT_EQ(cut.mesh()->faceCount(), 1u);
    EXPECT_EQ(cut.indices(), std::vector<int>{StlTruncated});
}

TEST(StlReader, BinaryHeaderBeginningWithSolidIsRetriedAsBinary)
{
    const BinaryFacet a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    Imported r;
    import(r, writeFile("solidheader.stl", binaryStl("solid  part7", 1, {a})));
    ASSERT_NE(r.mesh(), nullptr);
    EXPECT_EQ(r.mesh()->faceCount(), 1u);
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[r.messages.size() - 2].index, StlNoFacets);
    EXPECT_EQ(r.messages.back().index, StlTryBinary);
    // The name is what followed "solid" up to the first NUL.
    EXPECT_EQ(std::string(r.mesh()->name.c_str()), "part7");
}

TEST(StlReader, CoordinatesThatAreNotNumbersAreDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const BinaryFacet good{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const BinaryFacet withNan{{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const BinaryFacet withInf{{{0, 0, 0}, {1, -inf, 0}, {0, 1, 0}}};
    std::vector<BinaryFacet> facets = {withNan, good, withInf};
    for (int i = 0; i < 50; ++i)
        facets.push_back(withNan);
    Imported r;
    import(r, writeFile("nan.stl", binaryStl("m", std::uint32_t(facets.size()), facets)));
    ASSERT_NE(r.mesh(), nullptr);
    EXPECT_EQ(r.mesh()->faceCount(), 1u);
    EXPECT_EQ(r.mesh()->vertexCount(), 3u);
    EXPECT_EQ(r.count(StlBadCoordinates), 10);  // 52 reports, at most 10 kept

    // Only bad facets: nothing to build.
    Imported all;
    import(all, writeFile("allnan.stl", binaryStl("m", 2, {withNan, withInf})));
    EXPECT_EQ(all.node, nullptr);

    // Ascii: overflowing and "nan" coordinates.
    Imported text;
    import(text, writeFile("nan_ascii.stl", "solid t\n" + asciiFacet("1e39 0 0", "1 0 0", "0 1 0") +
                                                asciiFacet("0 0 0", "1 0 0", "0 1 0") + "endsolid t\n"));
    ASSERT_NE(text.mesh(), nullptr);
    EXPECT_EQ(text.mesh()->faceCount(), 1u);
    EXPECT_EQ(text.messages, std::vector<Message>{(Message{StlBadCoordinates, 6})});
}

TEST(StlReader, DegenerateFacetIsDroppedButItsCornersStay)
{
    Imported r;
    import(r, writeFile("degenerate.stl", "solid d\n" + asciiFacet("0 0 0", "1 0 0", "0 1 0") +
                                              asciiFacet("5 5 5", "5 5 5", "7 7 7") + "endsolid d\n"));
    ASSERT_NE(r.mesh(), nullptr);
    EXPECT_EQ(r.mesh()->faceCount(), 1u);
    EXPECT_EQ(r.mesh()->vertexCount(), 5u);
    EXPECT_EQ(r.indices(), std::vector<int>{StlDegenerateFacet});
}

TEST(StlReader, SolidNamesAndLineMessages)
{
    // Lines: 1 solid A, 2-8 facet, 9 solid A, 10 solid B, 11 endsolid B.
    const std::string text = "solid A\n" + asciiFacet("0 0 0", "1 0 0", "0 1 0") + "solid A\nsolid B\nendsolid B\n" +
                             asciiFacet("1 0 0", "1 1 0", "0 1 0");
    Imported r;
    import(r, writeFile("names.stl", text));
    ASSERT_NE(r.mesh(), nullptr);
    EXPECT_EQ(r.mesh()->faceCount(), 2u);
    EXPECT_EQ(std::string(r.mesh()->name.c_str()), "A");
    EXPECT_EQ(r.messages, (std::vector<Message>{{StlMultipleSolids, 10}, {StlEndsolidName, 11}}));
}

TEST(StlReader, FacetStatementFaults)
{
    const struct {
        const char* name;
        std::string facet;
        unsigned faces;
        std::vector<Message> messages;
    } cases[] = {
        {"twonormal",
         "facet normal 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n",
         1,
         {{StlInvalidNormal, 2}}},
        {"barefacet", "facet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n", 1, {}},
        {"facetnormal",
         "facetnormal 1 2\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n",
         1,
         {}},
        // The facet is dropped; its remaining lines are read on their own
        // ("endloop" and "endfacet" outside a facet are invalid lines).
        {"twovertex",
         "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0\nvertex 0 1 0\nendloop\nendfacet\n",
         0,
         {{StlInvalidVertex, 5}, {StlInvalidLine, 7}, {StlInvalidLine, 8}}},
        {"noendloop",
         "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n",
         1,
         {{StlEndloopExpected, 7}}},
        {"noouter",
         "facet normal 0 0 1\nloop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n",
         0,
         {{StlOuterLoopExpected, 3}, {StlInvalidLine, 7}, {StlInvalidLine, 8}}},
        {"fxyz", "fxyz\n", 0, {{StlFacetExpected, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good facet after the faulty one keeps the import going.
        const std::string text = "solid s\n" + c.facet + asciiFacet("5 0 0", "6 0 0", "5 1 0") + "endsolid s\n";
        Imported r;
        import(r, writeFile(std::string(c.name) + ".stl", text));
        ASSERT_NE(r.mesh(), nullptr);
        EXPECT_EQ(r.mesh()->faceCount(), c.faces + 1);
        EXPECT_EQ(r.messages, c.messages);
    }
}

TEST(StlReader, EachMessageIsReportedAtMostTenTimes)
{
    std::string text = "solid s\n";
    for (int i = 0; i < 25; ++i)
        text += "facet normal 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    Imported r;
    import(r, writeFile("ten.stl", text));
    ASSERT_NE(r.mesh(), nullptr);
    EXPECT_EQ(r.mesh()->faceCount(), 25u);
    EXPECT_EQ(r.count(StlInvalidNormal), 10);
}

// Real files: ascii and binary twins, upper-case keywords, two solids,
// trailing bytes.
TEST(StlReader, RealFiles)
{
    QV_REQUIRE_SHARED_DATA();
    const struct {
        std::string path;
        std::uint32_t faces;
        std::uint32_t vertices;
        std::vector<int> messages;
    } cases[] = {
        {testData("stl/Spider_binary.stl"), 1312, 722, {}},
        {sharedData("stl/Spider_ascii.stl"), 1312, 722, {}},
        {testData("stl/admesh_block.stl"), 12, 8, {}},
        {testData("stl/triangle_with_two_solids.stl"), 2, 6, {StlMultipleSolids}},
        {testData("stl/box.stl"), 1656, 968, {}},
        {testData("stl/multiWordName.bin.stl"), 4, 10, {}},
        {sharedData("stl/WALLY_1plate.stl"), 382, 187, {}},
        {sharedData("stl/gearwheel.ascii.stl"), 2444, 1222, {}},
        {sharedData("stl/bunny.bin.stl"), 69451, 34834, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Imported r;
        import(r, c.path);
        ASSERT_NE(r.mesh(), nullptr);
        std::vector<int> expected = c.messages;
        std::vector<int> got;
        for (int index : r.indices()) {
            if (index != StlDegenerateFacet)
                got.push_back(index);
        }
        EXPECT_EQ(got, expected);
        // Counted independently: facets without a repeated corner, and
        // distinct corner positions.
        EXPECT_EQ(r.mesh()->faceCount(), c.faces);
        EXPECT_EQ(r.mesh()->vertexCount(), c.vertices);
        EXPECT_TRUE(r.mesh()->topology().checkTopology());
    }
}

TEST(StlReader, ReadsTheSameModelFromAsciiAndBinary)
{
    QV_REQUIRE_SHARED_DATA();
    Imported ascii, binary;
    import(ascii, sharedData("stl/Spider_ascii.stl"));
    import(binary, testData("stl/Spider_binary.stl"));
    ASSERT_NE(ascii.mesh(), nullptr);
    ASSERT_NE(binary.mesh(), nullptr);
    ASSERT_EQ(ascii.mesh()->vertexCount(), binary.mesh()->vertexCount());
    ASSERT_EQ(ascii.mesh()->faceCount(), binary.mesh()->faceCount());
    std::uint32_t same = 0;
    for (std::uint32_t v = 0; v < ascii.mesh()->vertexCount(); ++v) {
        float p[3], q[3];
        ASSERT_TRUE(ascii.mesh()->getPosition(v, p));
        ASSERT_TRUE(binary.mesh()->getPosition(v, q));
        same += std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]) < 1e-3f;
    }
    EXPECT_EQ(same, ascii.mesh()->vertexCount());
}

namespace {

// Binary files whose coordinates spread over the whole float range: the
// vertices are exactly the distinct corner positions, in order of first
// appearance from the last facet, and every facet with three distinct
// corners is a face.
void expectExactWeld(const std::string& name, const std::string& bytes)
{
    const ExpectedWeld expected = expectedBinaryWeld(bytes);
    Imported r;
    import(r, writeFile(name, bytes));
    ASSERT_NE(r.mesh(), nullptr);
    const MeshBase* mesh = r.mesh();
    ASSERT_EQ(mesh->vertexCount(), expected.positions.size());
    EXPECT_EQ(mesh->faceCount(), expected.faces);
    std::uint32_t same = 0;
    for (std::uint32_t v = 0; v < mesh->vertexCount(); ++v) {
        float p[3];
        ASSERT_TRUE(mesh->getPosition(v, p));
        const auto& q = expected.positions[v];
        same += p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
    }
    EXPECT_EQ(same, mesh->vertexCount());
    EXPECT_TRUE(mesh->topology().checkTopology());
}

}  // namespace

TEST(StlReader, RandomBitPatternsWeldExactly) { expectExactWeld("random_bits.stl", randomBitsStl(100000, 20240611)); }

// A binary file moved in text mode: every LF byte became CR LF, which shifts
// the records after it, so most coordinates read as random bits.
TEST(StlReader, BinaryFileDamagedInTextModeWeldsExactly)
{
    const std::string path = sharedData("stl/bunny.bin.stl");
    QV_REQUIRE_SHARED_FILE(path);
    std::string damaged;
    for (char c : readFile(path)) {
        if (c == '\n')
            damaged.push_back('\r');
        damaged.push_back(c);
    }
    expectExactWeld("bunny_text_mode.stl", damaged);
}

// An abort requested while a step of the read runs ends the read at that
// step's next progress point: no model, no message, the record marked
// aborted and no longer abortable. Without the request the same files read.
TEST(StlReader, AnAbortEndsTheReadInEveryStep)
{
    std::string ascii = "solid steps\n";
    for (int i = 0; i < 1200; ++i) {
        const std::string x = std::to_string(i);
        ascii += asciiFacet((x + " 0 0").c_str(), (x + " 1 0").c_str(), (x + " 0 1").c_str());
    }
    const std::string asciiPath = writeFile("abort_ascii.stl", ascii);
    const std::string binaryPath = writeFile("abort_binary.stl", randomBitsStl(20000, 5));
    const struct {
        const char* tag;
        const std::string& path;
    } cases[] = {{"ISRA", asciiPath},  {"ISRB", binaryPath}, {"ISC1", binaryPath},
                 {"ISC2", binaryPath}, {"ISMV", binaryPath}, {"ISMF", binaryPath}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ProgressRecord record;
        record.requestAbortAtForTesting(fourCharTag(c.tag), 0);
        Imported r;
        r.context.progress = &record;
        import(r, c.path);
        EXPECT_EQ(r.node, nullptr);
        EXPECT_TRUE(r.messages.empty());
        const ProgressRecord::Snapshot after = record.snapshot();
        EXPECT_TRUE(after.aborted);
        EXPECT_EQ(after.stepTag, fourCharTag(c.tag)) << "stopped in the step it was asked in";
        EXPECT_FALSE(after.abortable);

        ProgressRecord quiet;
        Imported whole;
        whole.context.progress = &quiet;
        import(whole, c.path);
        ASSERT_NE(whole.mesh(), nullptr);
        EXPECT_FALSE(quiet.aborted());
    }
}

// Every malformed file gives a clear message or a sensible mesh.
TEST(StlReader, MalformedFiles)
{
    const struct {
        const char* name;
        std::uint32_t faces;  // 0: no result expected
        std::vector<int> messages;
    } cases[] = {
        {"empty.stl", 0, {StlCannotOpen}},
        // A fourth "vertex" line ends the facet early (kept); the lines after
        // it stand outside any facet.
        {"fourVertices.ascii.stl", 4, {StlEndloopExpected, StlInvalidLine}},
        {"incorrectFaceCounter.bin.stl", 4, {StlTruncated}},
        {"missingEndsolid.ascii.stl", 4, {}},
        {"missingFace.ascii.stl", 3, {}},
        {"missingNormal.ascii.stl", 4, {}},
        {"notANumberNormal.ascii.stl", 4, {}},
        {"quad.ascii.stl", 4, {StlEndloopExpected}},
        {"singleFace.ascii.stl", 1, {}},
        {"solidNameMismatch.ascii.stl", 4, {}},
        {"twoVertices.ascii.stl", 3, {}},
        {"wrongHeader.bin.stl", 12, {}},
        {"wrongNormal.ascii.stl", 4, {}},
        {"wrongNormals.ascii.stl", 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Imported r;
        import(r, testData(std::string("stl/broken/") + c.name));
        if (c.faces == 0) {
            EXPECT_EQ(r.node, nullptr);
        } else {
            ASSERT_NE(r.mesh(), nullptr);
            EXPECT_EQ(r.mesh()->faceCount(), c.faces);
            EXPECT_TRUE(r.mesh()->topology().checkTopology());
        }
        for (int index : c.messages)
            EXPECT_GE(r.count(index), 1) << "message " << index;
    }
}

// Damaged copies of an ascii and a binary file: random bytes changed, cut
// short, lines doubled. Every import ends with a result or a message, and a
// result is a valid mesh.
TEST(StlReader, RandomlyDamagedFilesNeverCrash)
{
    std::string ascii = "solid fuzz\n";
    for (int i = 0; i < 6; ++i)
        ascii += asciiFacet("0 0 0", "1 0 0", i % 2 ? "0 1 0" : "1e2 -3.5 0.25");
    ascii += "endsolid fuzz\n";
    std::vector<BinaryFacet> facets;
    for (int i = 0; i < 8; ++i)
        facets.push_back({{{float(i), 0, 0}, {1, float(i), 0}, {0, 1, float(i)}}});
    const std::string binary = binaryStl("solid maybe", 8, facets);

    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::string path = tempPath("fuzz.stl");
    for (int round = 0; round < 150; ++round) {
        std::string bytes = round % 2 ? ascii : binary;
        switch (next() % 4) {
        case 0:
            for (int k = 0; k < 4; ++k)
                bytes[next() % bytes.size()] = char(next());
            break;
        case 1: bytes.resize(next() % bytes.size()); break;
        case 2: {
            const std::size_t at = next() % bytes.size();
            bytes.insert(at, bytes.substr(at, next() % 40));
            break;
        }
        default:
            for (int k = 0; k < 4; ++k)
                bytes[next() % bytes.size()] = "\n\r \t0e-.\xFF"[next() % 10];
            break;
        }
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        Imported r;
        import(r, path);
        if (r.node == nullptr) {
            EXPECT_FALSE(r.messages.empty()) << "round " << round;
        } else {
            ASSERT_NE(r.mesh(), nullptr) << "round " << round;
            EXPECT_TRUE(r.mesh()->topology().checkTopology()) << "round " << round;
        }
    }
}
