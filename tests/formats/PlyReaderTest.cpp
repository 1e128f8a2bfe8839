// The PLY reader: real files, header grammar, ascii and binary bodies in
// both byte orders, and the messages of malformed and truncated files.
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/ply/PlyReader.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "runtime/ProgressRecord.h"
#include "tests/TestTmp.h"

#include "tests/SharedData.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A null directory falls back to /tmp. The prefix becomes part of the file name, so
// ModesAndGroupName expects the model of "part.ply" to be called "plyreader_part.ply"; changing
// the prefix means changing that expectation too.
std::string tempPath(const std::string& name)
{
    const char* dir = qvTestTmp();
    return std::string(dir != nullptr ? dir : "/tmp") + "/plyreader_" + name;
}

// A file that cannot be opened gives an empty string rather than an error, which is why the tests
// that read through this assert that the result is not empty before they use it.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps CR LF pairs and raw float bytes as given, and truncation matters because
// several tests write the same file name again and again with bodies of different lengths.
void writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

using Message = std::pair<int, int>;  // index, line

// What one import gave.
struct Imported {
    // Owned: the destructor deletes it. Null means the reader refused the file, in which case the
    // vectors of positions and faces stay empty and the messages are what there is to check.
    SceneNode* model = nullptr;
    // Borrowed from the mesh node under model, so it must not be used after this object is gone.
    // It is null when there is no model and also when the model's group has no child.
    MeshBase* mesh = nullptr;
    std::vector<Message> messages;
    // Runs parallel to messages and printed: entry i of the three vectors describes the same log
    // entry.
    std::vector<std::string> texts;    // the text argument of each message ("" for none)
    std::vector<std::string> printed;  // each message as the log prints it, without the prefix
    // Taken as doubles whatever the mesh's precision, so single and double imports can be compared
    // with one type; a float coordinate arrives here widened, 0.1f as double(0.1f).
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<std::uint32_t, 3>> faces;

    Imported() = default;
    // Two copies would both delete the same model, so results can only be moved.
    Imported(const Imported&) = delete;
    Imported& operator=(const Imported&) = delete;
    // The source's model is set to null so that its destructor deletes nothing. The mesh pointer
    // is simply copied: the nodes stay where they are when ownership moves, so it remains valid in
    // the new object.
    Imported(Imported&& o) noexcept
        : model(std::exchange(o.model, nullptr)),
          mesh(o.mesh),
          messages(std::move(o.messages)),
          texts(std::move(o.texts)),
          printed(std::move(o.printed)),
          positions(std::move(o.positions)),
          faces(std::move(o.faces))
    {}
    // Deleting null does nothing, which covers both a refused file and a moved-from object.
    ~Imported() { delete model; }

    bool has(int index) const
    {
        return std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.first == index; });
    }
    int count(int index) const
    {
        return int(std::count_if(messages.begin(), messages.end(), [&](const Message& m) { return m.first == index; }));
    }
};

// Runs the reader on an existing file and turns everything it produced into plain values: the log
// is local to this function, so messages are copied into strings and pairs before it is destroyed.
// The mesh is flattened into positions and faces, which lets tests compare whole vectors with one
// expectation. The progress record may be null.
Imported importPath(const std::string& path, bool doublePrecision = false, ProgressRecord* progress = nullptr)
{
    Imported r;
    MessageLog log;
    MessageLogSink sink(log, 3);
    WideRefString wide = utf8ToWide(path.c_str());
    r.model = readPlyFile(wide.c_str(), doublePrecision ? Precision::Double : Precision::Single, &sink, progress);
    // Entries are copied in the order the log holds them; tests that compare the whole vector, or
    // look at printed.back(), depend on that order.
    for (const MessageEntry* e = log.first(); e != nullptr; e = log.next(e)) {
        r.messages.emplace_back(e->messageIndex(), e->line);
        // An entry may carry no argument or one of another kind, so the kind is checked before the
        // downcast. The "" pushed otherwise keeps texts the same length as messages.
        const bool text = e->argument != nullptr && e->argument->kind() == MessageArgument::kText;
        r.texts.push_back(text ? static_cast<const TextArgument*>(e->argument)->text.c_str() : "");
        RefString line;
        // The template's placeholders are filled from the argument, so "element %1 was not
        // read..." becomes the line with the element's name in it.
        fillMessageTemplate(plyMessageText(e->messageIndex()), e->argument, line);
        r.printed.emplace_back(line.c_str(), line.length());
    }
    // Messages have been collected by now, so a refused file still returns its reason.
    if (r.model == nullptr)
        return r;
    // The casts carry no check: they rest on the reader returning a group whose first child, if
    // there is one, is a mesh node. A change of that scene shape has to be followed here.
    auto* group = static_cast<GroupNode*>(r.model);
    auto* node = static_cast<MeshNode*>(group->firstChild());
    // A model without a mesh node is a valid outcome; mesh stays null, which the mutation test
    // uses to skip such results.
    if (node == nullptr)
        return r;
    r.mesh = node->binding.mesh;
    for (std::uint32_t v = 0; v < r.mesh->vertexCount(); ++v) {
        double p[3];
        r.mesh->getPositionD(v, p);
        r.positions.push_back({p[0], p[1], p[2]});
    }
    // Corners are copied in the mesh's own order, so comparisons of faces are also comparisons of
    // winding and of the first corner.
    for (std::uint32_t f = 0; f < r.mesh->faceCount(); ++f) {
        std::uint32_t a, b, c;
        r.mesh->getFaceVertices(f, a, b, c);
        r.faces.push_back({a, b, c});
    }
    return r;
}

// Writes the bytes, imports them and deletes the file before returning. The results stay usable
// because the model and the copied vectors are held in memory. The name may lack an extension,
// since importPath calls the PLY reader directly instead of choosing a reader by name.
Imported importBytes(const std::string& name, const std::string& bytes, bool doublePrecision = false)
{
    const std::string path = tempPath(name);
    writeWholeFile(path, bytes);
    Imported r = importPath(path, doublePrecision);
    std::remove(path.c_str());
    return r;
}

std::string dataPath(const char* name) { return std::string(QV_TEST_DATA) + "/ply/" + name; }
std::string sharedPath(const char* name) { return std::string(QV_SHARED_DATA) + "/ply/" + name; }

// Little helpers for binary bodies.
template <typename T>
void put(std::string& s, T v, bool bigEndian = false)
{
    // The width written is the width of T, which the compiler takes from the argument: a plain 3
    // would go out as an int, so one-byte counts are written with an explicit std::uint8_t. Bytes
    // start in host order and are reversed for big-endian, which presumes a little-endian host:
    // std::uint16_t 4 is 04 00, then 00 04 when reversed.
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if (bigEndian)
        std::reverse(b, b + sizeof(T));
    s.append(b, sizeof(T));
}

// The smallest complete file used here, three vertices and one triangle, for tests whose subject
// is something other than the body.
const char* const kTriangleAscii =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// A binary file of 4 vertices (float x, y, z) and the given face records,
// with the face list declared by faceProperties.
std::string binaryQuadFile(const std::string& faceProperties, const std::string& faceBody, int faces,
                           bool bigEndian = false)
{
    // The declared number of faces is not compared with faceBody, so a caller can declare more
    // records than it supplies. The body must already be in the byte order asked for, because only
    // the vertices are encoded here.
    std::string s = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n" + "element face " +
                    std::to_string(faces) + "\n" + faceProperties + "end_header\n";
    // Corners of the unit square in order around it, 12 floats or 48 bytes. With four vertices the
    // valid indices are 0 to 3, and index 4 is the first one out of range.
    const float xyz[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (float v : xyz)
        put(s, v, bigEndian);
    return s + faceBody;
}

// --- real files -----------------------------------------------------------------

TEST(PlyReader, RealFilesGiveTheirMeshes)
{
    QV_REQUIRE_SHARED_DATA();
    struct Case {
        std::string path;
        std::uint32_t vertices;
        std::uint32_t faces;
    };
    const Case cases[] = {
        {dataPath("cube.ply"), 8, 12},                          // ascii, "vertex_index", names with trailing blanks
        {dataPath("cube_binary.ply"), 8, 12},                   // binary little-endian
        {dataPath("cube_uv.ply"), 24, 12},                      // ascii with normals and s, t; uint items
        {dataPath("float-color.ply"), 3, 1},                    // float colour properties after x, y, z
        {sharedPath("Wuson.ply"), 11184, 3732},                 // ascii, a line of Blender text in the header
        {sharedPath("horse_binLE_normals.ply"), 48485, 96966},  // binary with normals
    };
    for (const Case& c : cases) {
        Imported r = importPath(c.path);
        ASSERT_NE(r.model, nullptr) << c.path;
        // The stream after the expectation is evaluated only when it fails, so messages[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(r.messages.empty()) << c.path << " first message " << r.messages[0].first;
        EXPECT_EQ(r.positions.size(), c.vertices) << c.path;
        EXPECT_EQ(r.faces.size(), c.faces) << c.path;
    }
    // Triangle strips are an element of their own: the points come without
    // faces, and the element left out is named.
    Imported strips = importPath(sharedPath("cow_binLE_tristrips.ply"));
    ASSERT_NE(strips.model, nullptr);
    EXPECT_EQ(strips.positions.size(), 2903u);
    EXPECT_TRUE(strips.faces.empty());
    // Comparing the whole list, not just looking for the message, also shows that reading past the
    // strips raised nothing else.
    EXPECT_EQ(strips.messages, (std::vector<Message>{{kPlyElementNotRead, 0}}));
    EXPECT_EQ(strips.texts, std::vector<std::string>{"tristrips"});
}

// Faces in any place other than the face element's index list are not read,
// and each element holding them is named once; elements of other data
// (normals, edges, materials) and empty ones pass silently.
TEST(PlyReader, ElementsWithFacesThatAreNotReadAreNamed)
{
    // The common start of the cases. The header is left open after the vertex element so that a
    // case can add its own elements before end_header, and its body lines follow the three points
    // in the same order.
    const std::string vertices =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\n";
    const std::string points = "0 0 0\n1 0 0\n0 1 0\n";
    struct Case {
        const char* name;
        std::string header;  // between the vertex element and end_header
        std::string body;    // after the vertex lines
        std::vector<std::string> named;
        std::size_t faces;
    };
    // The cases separate what makes an element worth naming. Strips with one record are named but
    // strips with none are not; edges hold no list and pass silently. With two face elements the
    // result is one triangle and one "face" in the messages, so their lists are not joined.
    const Case cases[] = {
        {"strips", "element tristrips 1\nproperty list int int vertex_indices\n", "3 0 1 2\n", {"tristrips"}, 0},
        {"empty strips", "element tristrips 0\nproperty list int int vertex_indices\n", "", {}, 0},
        // ascii face lines are read from their start whatever the list's
        // name (binary records are not: see BinaryFaceListLayouts)
        {"face list of another name", "element face 1\nproperty list uchar int corners\n", "3 0 1 2\n", {}, 1},
        {"no face element", "", "", {}, 0},
        {"edges", "element edge 1\nproperty int vertex1\nproperty int vertex2\n", "0 1\n", {}, 0},
        {"an earlier face element",
         "element face 1\nproperty list uchar int vertex_indices\nelement face 1\n"
         "property list uchar int vertex_indices\n",
         "3 0 1 2\n3 2 1 0\n",
         {"face"},
         1},
        {"faces and strips",
         "element face 1\nproperty list uchar int vertex_indices\nelement tristrips 1\n"
         "property list int int vertex_indices\n",
         "3 0 1 2\n3 0 1 2\n",
         {"tristrips"},
         1},
    };
    for (const Case& c : cases) {
        Imported r = importBytes("not_read.ply", vertices + c.header + "end_header\n" + points + c.body);
        ASSERT_NE(r.model, nullptr) << c.name;
        EXPECT_EQ(r.positions.size(), 3u) << c.name;
        EXPECT_EQ(r.faces.size(), c.faces) << c.name;
        // When the number of these messages equals the number of messages in total, no other kind
        // was reported; with no messages both sides are 0.
        EXPECT_EQ(r.count(kPlyElementNotRead), int(r.messages.size())) << c.name;
        EXPECT_EQ(r.texts, c.named) << c.name;
    }
    EXPECT_STREQ(plyMessageText(kPlyElementNotRead),
                 "element %1 was not read: faces come only from the vertex_indices list of the face element");
}

TEST(PlyReader, CubeCornersAndQuadsAreRead)
{
    Imported r = importPath(dataPath("cube.ply"));
    ASSERT_EQ(r.positions.size(), 8u);
    // cube.ply: "0 0 0" ... "1 1 1" corners, six quads fanned into 12 faces.
    for (const auto& p : r.positions)
        for (double c : p)
            EXPECT_TRUE(c == 0.0 || c == 1.0);
    ASSERT_EQ(r.faces.size(), 12u);
    // The group takes the file's name with its extension but without the directory.
    EXPECT_EQ(r.model->name.equals("cube.ply"), true);
    // importPath asks for single precision unless told otherwise, and the mesh has to record the
    // precision it was read in.
    EXPECT_EQ(r.mesh->precision, Precision::Single);
}

// The big-endian twin of a binary little-endian file with float x, y, z (and
// any further float properties) and uchar/int face lists.
std::string toBigEndian(const std::string& le)
{
    // "end_header\n" is 11 characters, so end is the offset of the first body byte. This holds for
    // headers with plain LF line ends.
    const std::size_t end = le.find("end_header") + 11;  // "end_header\n"
    std::string header = le.substr(0, end);
    // The 20 characters of "binary_little_endian" give way to 17, so the header shrinks by 3
    // bytes. The body is therefore cut from le with the old offset, not from the edited header.
    header.replace(header.find("binary_little_endian"), 20, "binary_big_endian");
    // Vertex properties: all 4-byte floats in these files.
    std::size_t vertices = 0, faces = 0, props = 0;
    std::sscanf(le.c_str() + le.find("element vertex"), "element vertex %zu", &vertices);
    std::sscanf(le.c_str() + le.find("element face"), "element face %zu", &faces);
    // Counts the "property" words between the two element lines. The face element's own property
    // lies after "element face", so it ends the loop. For x, y, z with normals this gives 6, a
    // vertex record of 24 bytes.
    for (std::size_t at = le.find("property", le.find("element vertex")); at < le.find("element face");
         at = le.find("property", at + 1))
        ++props;
    std::string body = le.substr(end);
    std::size_t p = 0;
    // p is a byte cursor through the body and is deliberately left at the first face record when
    // the loop ends, because the face loop continues from there.
    for (std::size_t i = 0; i < vertices * props; ++i, p += 4)
        std::reverse(&body[p], &body[p] + 4);
    for (std::size_t i = 0; i < faces; ++i) {
        // A one-byte count reads the same in both orders and stays as it is. It has to be read
        // before the items, since it alone says how many 4-byte values follow: a triangle takes 1
        // + 3 * 4 = 13 bytes.
        const unsigned n = static_cast<unsigned char>(body[p++]);
        for (unsigned k = 0; k < n; ++k, p += 4)
            std::reverse(&body[p], &body[p] + 4);
    }
    return header + body;
}

TEST(PlyReader, BigEndianTwinGivesTheSameMesh)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string le = readWholeFile(sharedPath("horse_binLE_normals.ply"));
    // An unreadable source would otherwise reach toBigEndian as an empty string, where the
    // searches for the header lines find nothing.
    ASSERT_FALSE(le.empty());
    Imported a = importPath(sharedPath("horse_binLE_normals.ply"));
    Imported b = importBytes("horse_be.ply", toBigEndian(le));
    ASSERT_NE(b.model, nullptr);
    EXPECT_TRUE(b.messages.empty());
    // Exact equality is right here: both files hold the same float bits, only stored in opposite
    // order, and no arithmetic lies between them.
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.faces, b.faces);
    // And in double precision: floats widen exactly.
    Imported d = importBytes("horse_be_d.ply", toBigEndian(le), true);
    EXPECT_EQ(d.mesh->precision, Precision::Double);
    EXPECT_EQ(a.positions, d.positions);
}

TEST(PlyReader, DoubleCoordinatesInBothByteOrdersAndPrecisions)
{
    for (bool big : {false, true}) {
        std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                        " 1.0\nelement vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
                        "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
        // Chosen so that a detour through float would show. 0.1 and 1/3 round differently in
        // float, and near 1e10 neighbouring floats are 1024 apart, so the added 0.5 survives only
        // if the value stays a double all the way.
        const double xyz[9] = {0.1, 0.2, 0.3, 1e10 + 0.5, -2.25, 3, 1.0 / 3.0, 7, -8};
        for (double v : xyz)
            put(s, v, big);
        put<std::uint8_t>(s, 3);
        for (std::int32_t i : {0, 1, 2})
            put(s, i, big);
        Imported d = importBytes("double.ply", s, true);
        ASSERT_EQ(d.positions.size(), 3u) << big;
        EXPECT_EQ(d.positions[0][0], 0.1);
        EXPECT_EQ(d.positions[1][0], 1e10 + 0.5);
        EXPECT_EQ(d.positions[2][0], 1.0 / 3.0);
        Imported f = importBytes("double_f.ply", s, false);
        // In a single-precision import the double 0.1 is rounded to the nearest float, and that
        // float widened again is about 0.1000000015, not 0.1.
        EXPECT_EQ(f.positions[0][0], double(0.1f));
        EXPECT_EQ(f.faces.size(), 1u);
    }
}

// A coordinate that is not a finite number in the reader's precision (inf,
// nan, or a double beyond the range of float in a single-precision import)
// is refused as an unreadable one is in an ascii line: it becomes 0 and
// its vertex is reported once; the face on the vertices stays.
TEST(PlyReader, NonFiniteCoordinatesAreRefusedInEveryBody)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Vertex 0 has one bad value and vertex 1 has two, which shows that reports are per vertex,
    // not per coordinate. Vertex 2 is the good one between them, and the 1e300 of vertex 3 is bad
    // or good depending on the precision.
    const std::vector<std::array<double, 3>> written = {{inf, 1, 2}, {3, nan, -inf}, {5, 6, 7}, {1e300, 8, 9}};
    struct Layout {
        const char* name;
        const char* properties;
        // Whether the file stores doubles, and so whether 1e300 can reach the reader as a number
        // at all. It is true for "mixed" as well, because the x that holds 1e300 is a double
        // there.
        bool doubles;
    };
    // Four record shapes: equal floats, equal doubles, both widths in one record, and a record
    // whose length varies because of a list.
    const Layout layouts[] = {
        {"float run", "property float x\nproperty float y\nproperty float z\n", false},
        {"double run", "property double x\nproperty double y\nproperty double z\n", true},
        {"mixed", "property double x\nproperty float y\nproperty double z\n", true},
        {"with a list", "property float x\nproperty float y\nproperty float z\nproperty list uchar int tags\n", false},
    };
    for (const Layout& layout : layouts) {
        for (bool big : {false, true}) {
            std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                            " 1.0\nelement vertex 4\n" + layout.properties +
                            "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
            const bool list = std::strstr(layout.properties, "list") != nullptr;
            for (const auto& v : written) {
                for (int k = 0; k < 3; ++k) {
                    // In the mixed layout only y, k = 1, is a float; the bytes written have to
                    // follow the declared properties exactly or everything after them shifts.
                    const bool asDouble = layout.doubles && (k != 1 || std::strcmp(layout.name, "mixed") != 0);
                    // For a float column, converting 1e300 directly would be undefined behaviour,
                    // so values past float's range are written as an infinity of the same sign.
                    // NaN fails the comparison and goes through the plain conversion, which keeps
                    // it NaN.
                    if (asDouble)
                        put(s, v[k], big);
                    else
                        put(s, std::fabs(v[k]) > 3.4e38 ? float(v[k] > 0 ? inf : -inf) : float(v[k]), big);
                }
                // A zero count is the whole list: one byte and no items. It makes the record 13
                // bytes instead of 12.
                if (list)
                    put<std::uint8_t>(s, 0);
            }
            put<std::uint8_t>(s, 3);
            // The face uses vertices 0, 1 and 2, two of which have refused coordinates, so its
            // survival shows that a replaced coordinate does not take the face with it.
            for (std::int32_t i : {0, 1, 2})
                put(s, i, big);
            for (bool dbl : {false, true}) {
                const std::string what =
                    std::string(layout.name) + (big ? " BE" : " LE") + (dbl ? " double" : " float");
                Imported r = importBytes("non_finite.ply", s, dbl);
                ASSERT_EQ(r.positions.size(), 4u) << what;
                EXPECT_EQ(r.positions[0], (std::array<double, 3>{0, 1, 2})) << what;
                // Both nan and -inf become 0 while the good 3 beside them stays; the vertex is
                // patched, not dropped, so later indices keep their meaning.
                EXPECT_EQ(r.positions[1], (std::array<double, 3>{3, 0, 0})) << what;
                EXPECT_EQ(r.positions[2], (std::array<double, 3>{5, 6, 7})) << what;
                // 1e300 is a number in double precision (and inf as float32).
                const bool hugeFits = dbl && layout.doubles;
                EXPECT_EQ(r.positions[3], (std::array<double, 3>{hugeFits ? 1e300 : 0, 8, 9})) << what;
                // Vertices 0 and 1 are reported in any case, which gives 2; vertex 3 adds the
                // third whenever 1e300 does not fit, either because the file holds it as a float
                // infinity or because the import is single.
                EXPECT_EQ(r.count(kPlyInvalidVertexCoordinates), hugeFits ? 2 : 3) << what;
                EXPECT_EQ(r.messages.size(), std::size_t(r.count(kPlyInvalidVertexCoordinates))) << what;
                EXPECT_EQ(r.faces.size(), 1u) << what;
            }
        }
    }
    // An ascii number too large for the reader's precision is refused the
    // same way, with its line.
    const std::string ascii =
        "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
        "end_header\n1e999 1 2\n3 1e300 4\n";
    for (bool dbl : {false, true}) {
        Imported r = importBytes("non_finite_ascii.ply", ascii, dbl);
        ASSERT_EQ(r.positions.size(), 2u);
        EXPECT_EQ(r.positions[0], (std::array<double, 3>{0, 1, 2}));
        EXPECT_EQ(r.positions[1], (std::array<double, 3>{3, dbl ? 1e300 : 0, 4}));
        // Lines are counted from 1 at the first line after the header, hence 1 and 2 here and not
        // positions in the whole file.
        std::vector<Message> want = {{kPlyInvalidVertexCoordinates, 1}};
        if (!dbl)
            want.push_back({kPlyInvalidVertexCoordinates, 2});
        EXPECT_EQ(r.messages, want) << dbl;
    }
}

// --- header ---------------------------------------------------------------------

TEST(PlyReader, HeaderFaultsEndTheImportWithAMessage)
{
    struct Case {
        const char* name;
        std::string bytes;
        int message;
    };
    // A complete vertex element, so that the cases using it fail for the missing end_header and
    // not for missing coordinates.
    const std::string v3 = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";
    // Each file has one fault, so a single message is expected. The count 4294967299 is 2^32 + 3:
    // a reader that let it wrap in 32 bits would see a plausible 3. "12abc" shows that a number
    // must fill its word, and x declared as a list does not count as a coordinate even though the
    // name matches.
    const Case cases[] = {
        {"empty", "", kPlyCannotOpen},
        {"upper", "PLY\nformat ascii 1.0\nend_header\n", kPlyInvalidFile},
        {"blank_before", " ply\nformat ascii 1.0\nend_header\n", kPlyInvalidFile},
        {"blank_after", "ply \nformat ascii 1.0\nend_header\n", kPlyInvalidFile},
        {"format_word", "ply\nformat binary 1.0\nend_header\n", kPlyInvalidFormat},
        {"no_end_header", "ply\nformat ascii 1.0\n" + v3, kPlyHeaderNotEnded},
        {"no_end_header_binary", "ply\nformat binary_little_endian 1.0\n" + v3 + "\x01\x02\x03", kPlyHeaderNotEnded},
        {"negative_count", "ply\nformat ascii 1.0\nelement vertex -3\nend_header\n", kPlyInvalidCount},
        {"overflow_count", "ply\nformat ascii 1.0\nelement vertex 4294967299\nend_header\n", kPlyInvalidCount},
        {"count_with_junk", "ply\nformat ascii 1.0\nelement vertex 12abc\nend_header\n", kPlyInvalidCount},
        {"no_z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
         kPlyNoVertexXyz},
        {"x_as_list",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar float x\nproperty float y\n"
         "property float z\nend_header\n1 1 2 3\n",
         kPlyNoVertexXyz},
    };
    for (const Case& c : cases) {
        Imported r = importBytes(c.name, c.bytes);
        // A header fault yields no model at all, in contrast to a fault in the body, where the
        // model is returned with what was read.
        EXPECT_EQ(r.model, nullptr) << c.name;
        ASSERT_EQ(r.messages.size(), 1u) << c.name;
        EXPECT_EQ(r.messages[0], Message(c.message, 0)) << c.name;
    }
}

TEST(PlyReader, HeaderLinesAndWhatTheyDeclare)
{
    // A face element and the end of the header, shared by the blocks below. Whatever a block puts
    // before it is the element whose records come first in the body.
    const std::string tail = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    // A header without a format line is binary little-endian.
    {
        std::string s = "ply\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n" + tail;
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            put(s, v);
        put<std::uint8_t>(s, 3);
        for (std::int32_t i : {0, 1, 2})
            put(s, i);
        Imported r = importBytes("no_format.ply", s);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(r.faces.size(), 1u);
    }
    // Names are whole words: "vertex_normals" and "faces" are other elements.
    {
        // After the three points come two lines of 9 for vertex_normals, then the line of faces,
        // then the line of face. Matching by prefix would take one of these for vertex or face
        // data; the degenerate "3 0 0 0" belongs to faces and must not turn up in the result.
        const std::string s =
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "element vertex_normals 2\nproperty float nx\nelement faces 1\nproperty list uchar int vertex_indices\n" +
            tail + "0 0 0\n1 0 0\n0 1 0\n9\n9\n3 0 0 0\n3 0 1 2\n";
        Imported r = importBytes("whole_words.ply", s);
        // vertex_normals holds no list of faces, so it is passed over silently and only faces is
        // named.
        EXPECT_EQ(r.messages, (std::vector<Message>{{kPlyElementNotRead, 0}}));
        EXPECT_EQ(r.texts, std::vector<std::string>{"faces"});
        EXPECT_EQ(r.positions.size(), 3u);
        ASSERT_EQ(r.faces.size(), 1u);
        EXPECT_EQ(r.faces[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
    }
    // Trailing blanks, CR LF line ends, comments, obj_info, properties
    // before any element, and x, y, z found by name in any order and type.
    {
        // The columns are flag, z, x, y, so "7 3.5 1 2" must come out as (1, 2, 3.5). The stray
        // "property float w" belongs to no element; if it were counted as a vertex column, the
        // values would move by one place.
        const std::string s =
            "ply\r\nformat ascii 1.0 \r\ncomment made by hand\r\nobj_info nothing\r\nproperty float w\r\n"
            "element vertex 3\r\nproperty uchar flag\r\nproperty double z \r\nproperty int x\r\n"
            "property float y\t\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n"
            "7 3.5 1 2\r\n7 0 4 5\r\n7 0 6 7\r\n3 0 1 2\r\n";
        Imported r = importBytes("names.ply", s);
        EXPECT_TRUE(r.messages.empty());
        ASSERT_EQ(r.positions.size(), 3u);
        EXPECT_EQ(r.positions[0], (std::array<double, 3>{1, 2, 3.5}));
        EXPECT_EQ(r.positions[2], (std::array<double, 3>{6, 7, 0}));
    }
    // An unknown property type is reported; ascii still reads it as one value.
    {
        // Each unknown type takes up one word of the line, here "a" and "b", so x starts at the
        // third word. Two properties with unknown types give two messages.
        const std::string s =
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty foo q\nproperty int64 r\nproperty float x\n"
            "property float y\nproperty float z\n" +
            tail + "a b 0 0 0\na b 1 0 0\na b 0 1 0\n3 0 1 2\n";
        Imported r = importBytes("unknown_type.ply", s);
        EXPECT_EQ(r.count(kPlyInvalidPropertyType), 2);
        EXPECT_EQ(r.positions.size(), 3u);
        EXPECT_EQ(r.faces.size(), 1u);
    }
    // ... but a binary element cannot be measured past it: the body stops.
    {
        std::string s =
            "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
            "property float y\nproperty float z\nproperty foo q\n" +
            tail;
        // 64 bytes would cover the 36 bytes of known coordinates, so the empty result comes from
        // the unknown record size and not from a lack of data.
        s += std::string(64, '\0');
        Imported r = importBytes("unknown_type_bin.ply", s);
        ASSERT_NE(r.model, nullptr);
        EXPECT_EQ(r.count(kPlyInvalidPropertyType), 1);
        // Not even the first vertex is kept, although its x, y and z come before the unknown
        // property.
        EXPECT_TRUE(r.positions.empty());
    }
}

TEST(PlyReader, FileEndingRightAfterHeader)
{
    for (const char* format : {"ascii", "binary_little_endian"}) {
        const std::string s = std::string("ply\nformat ") + format +
                              " 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
                              "end_header\n";
        Imported r = importBytes("empty_body.ply", s);
        ASSERT_NE(r.model, nullptr) << format;
        // A body without a single byte is reported even though zero vertices were declared, but
        // the model is still returned.
        EXPECT_EQ(r.messages, (std::vector<Message>{{kPlyInvalidFile, 0}})) << format;
        EXPECT_TRUE(r.positions.empty());
    }
}

TEST(PlyReader, ModesAndGroupName)
{
    // tempPath adds its prefix, which the name check below repeats.
    const std::string path = tempPath("part.ply");
    writeWholeFile(path, kTriangleAscii);
    WideRefString wide = utf8ToWide(path.c_str());
    MessageLog log;
    MessageLogSink sink(log, 3);
    // A precision outside the enumeration reads nothing and says nothing.
    EXPECT_EQ(readPlyFile(wide.c_str(), static_cast<Precision>(2), &sink, nullptr), nullptr);
    // Both values outside the enumeration have to be turned away before anything is reported, so
    // the log is checked once after the two calls.
    EXPECT_EQ(readPlyFile(wide.c_str(), static_cast<Precision>(0xFF), &sink, nullptr), nullptr);
    EXPECT_TRUE(log.isEmpty());
    // No sink and no progress record: the same model, nothing reported.
    SceneNode* model = readPlyFile(wide.c_str(), Precision::Single, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    // Reading without a sink gives the same group name as reading with one; the reader must
    // therefore accept null for both optional arguments.
    EXPECT_TRUE(model->name.equals("plyreader_part.ply"));
    delete model;
    // Through the registry, by extension.
    ImportContext context;
    // The registry gets its own context and log, and no reader is named in the call; the ".ply" at
    // the end of the path is what leads to this reader.
    SceneNode* viaRegistry = importFile(context, nullptr, wide.c_str(), Precision::Single);
    ASSERT_NE(viaRegistry, nullptr);
    EXPECT_TRUE(context.log.isEmpty());
    delete viaRegistry;
    std::remove(path.c_str());
}

TEST(PlyReader, ProgressStepsOfAnAsciiImport)
{
    const std::string path = tempPath("progress.ply");
    writeWholeFile(path, kTriangleAscii);
    // importBytes takes no progress record, so this test writes and removes its file itself.
    ProgressRecord progress;
    Imported r = importPath(path, false, &progress);
    // The snapshot is taken after the import has returned, so it shows the values the reader left
    // in the record.
    const ProgressRecord::Snapshot s = progress.snapshot();
    EXPECT_EQ(s.stepTag, makeTag("IPMF"));
    EXPECT_EQ(s.maximum, 1u);
    EXPECT_STREQ(s.groupText, "Importing input file...");
    std::remove(path.c_str());
}

// --- ascii bodies ---------------------------------------------------------------

TEST(PlyReader, AsciiFaceLines)
{
    struct Case {
        const char* line;
        std::vector<std::array<std::uint32_t, 3>> faces;
        std::vector<int> messages;
    };
    using F = std::array<std::uint32_t, 3>;
    // A face is split into a fan around its first corner: "4 0 1 2 3" gives (0, 1, 2) and (0, 2,
    // 3). In "4 0 1 2 2" the second triangle would be (0, 2, 2), so it is reported while the first
    // stays. Words after the declared indices are ignored, hexadecimal is accepted, and a count
    // larger than the line can supply is reported as a face too small.
    const Case cases[] = {
        {"3 0 1 2", {F{0, 1, 2}}, {}},
        {"4 0 1 2 3", {F{0, 1, 2}, F{0, 2, 3}}, {}},
        {"4 0 1 2 2", {F{0, 1, 2}}, {kPlyIdenticalIndices}},
        {"3 0 1 1", {}, {kPlyIdenticalIndices}},
        {"3 0 1 5", {}, {kPlyInvalidVertexIndex}},
        {"3 -1 1 2", {}, {kPlyInvalidVertexIndex}},
        {"3 0x0 0x1 0x2", {F{0, 1, 2}}, {}},
        {"3 0 1 2 255 0 0", {F{0, 1, 2}}, {}},
        {"3 0 1 99999999999999999999", {}, {kPlyInvalidVertexIndex}},
        {"2 0 1", {}, {kPlyFaceTooSmall}},
        {"3 0 1", {}, {kPlyFaceTooSmall}},
        {"2000000000 0 1 2", {}, {kPlyFaceTooSmall}},
        {"x 0 1 2", {}, {kPlyInvalidVertexCoordinates}},
    };
    for (const Case& c : cases) {
        // The bad line comes second; the faces around it are still read.
        const std::string s =
            "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 2 2\n3 1 2 3\n" +
            std::string(c.line) + "\n3 2 3 4\n";
        Imported r = importBytes("face_line.ply", s);
        // The neighbours (1, 2, 3) and (2, 3, 4) frame whatever the case contributes, so a reader
        // that lost its place after a bad line would miss the last one.
        std::vector<F> expected = {F{1, 2, 3}};
        expected.insert(expected.end(), c.faces.begin(), c.faces.end());
        expected.push_back(F{2, 3, 4});
        EXPECT_EQ(r.faces, expected) << c.line;
        std::vector<Message> messages;
        for (int m : c.messages)
            messages.emplace_back(m, 7);  // body line 7
        EXPECT_EQ(r.messages, messages) << c.line;
    }
}

TEST(PlyReader, AsciiVertexLines)
{
    // Only 1 and 2: message 12, the vertex is (1, 2, 0).
    const std::string s =
        "ply\nformat ascii 1.0\nelement vertex 2\nproperty float nx\nproperty float ny\nproperty float nz\n"
        "property float x\nproperty float y\nproperty float z\nend_header\n"
        "9 9 9 1 2\n\n  \n9 9 9 4 5 6 7\n";
    Imported r = importBytes("vertex_line.ply", s);
    ASSERT_EQ(r.positions.size(), 2u);
    EXPECT_EQ(r.positions[0], (std::array<double, 3>{1, 2, 0}));
    // The blank lines between the two records are skipped instead of being taken as an empty
    // vertex, and the extra 7 at the end of the second record is ignored.
    EXPECT_EQ(r.positions[1], (std::array<double, 3>{4, 5, 6}));
    EXPECT_EQ(r.messages, (std::vector<Message>{{kPlyInvalidVertexCoordinates, 1}}));
}

TEST(PlyReader, AsciiFaceWithPropertiesBeforeTheList)
{
    const std::string s =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 2\nproperty uchar flags\nproperty list uchar float texcoord\n"
        "property list uchar uint vertex_index\nend_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
        "7 2 0.5 0.5 3 0 1 2\n8 0 4 0 1 2 3\n";
    Imported r = importBytes("face_props.ply", s);
    EXPECT_TRUE(r.messages.empty());
    using F = std::array<std::uint32_t, 3>;
    // The first line is flags 7, two texcoords, then the triangle; the second is flags 8, a
    // texcoord list of length 0, then a quad that gives two triangles. The reader has to step over
    // a list of varying length to find the indices, even when that list is empty.
    EXPECT_EQ(r.faces, (std::vector<F>{F{0, 1, 2}, F{0, 1, 2}, F{0, 2, 3}}));
}

TEST(PlyReader, FacesBeforeVerticesFindNoVertexAndAreCapped)
{
    // File order is followed: when the face lines are read no vertex exists yet, so even index 0
    // is out of range. With 15 such faces the cap of 10 is passed.
    std::string s =
        "ply\nformat ascii 1.0\nelement face 15\nproperty list uchar int vertex_indices\n"
        "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (int i = 0; i < 15; ++i)
        s += "3 0 1 2\n";
    s += "0 0 0\n1 0 0\n0 1 0\n";
    Imported r = importBytes("faces_first.ply", s);
    EXPECT_EQ(r.count(kPlyInvalidVertexIndex), 10);  // at most 10 reports per index
    EXPECT_EQ(r.messages.size(), 10u);
    EXPECT_TRUE(r.faces.empty());
    // Refusing the faces does not stop the body; the vertices after them are still read.
    EXPECT_EQ(r.positions.size(), 3u);
}

// A body cut short keeps what was read before the cut and names the element
// it ends in, with its records read and declared: ascii lines, and binary
// records in both byte orders. The file has 4 vertices, 2 faces (a triangle
// and a quad) and 2 edges.
TEST(PlyReader, TruncatedBodiesSayWhichElementEndedAndHowManyRecordsWereRead)
{
    struct Body {
        const char* name;
        bool binary;
        std::string header;
        std::string bytes;
        // Used to cut at record boundaries: entry n - 1 is the length of the first n records. It
        // leaves out the header, unlike the offsets bigbody::file gives.
        std::vector<std::size_t> recordEnds;  // offset in bytes after each record
        std::size_t smallestBody;             // bytes the header's check asks for
    };
    std::vector<Body> bodies;
    const float xyz[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::vector<std::int32_t>> faces = {{0, 1, 2}, {0, 1, 2, 3}};
    const std::int32_t edges[2][2] = {{0, 1}, {1, 3}};
    const std::string elements =
        "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 2\nproperty list uchar int vertex_indices\n"
        "element edge 2\nproperty int vertex1\nproperty int vertex2\nend_header\n";
    {
        // A byte per record.
        Body ascii{"ascii", false, "ply\nformat ascii 1.0\n" + elements, "", {}, 8};
        // The same vertices, faces and edges are written once as text and twice as binary, so the
        // expected meshes and record counts can be shared by the three bodies.
        for (const auto& v : xyz) {
            ascii.bytes +=
                std::to_string(int(v[0])) + " " + std::to_string(int(v[1])) + " " + std::to_string(int(v[2])) + "\n";
            // One line per record, so the number of whole records is also the number of the last
            // line, which the expected messages rely on.
            ascii.recordEnds.push_back(ascii.bytes.size());
        }
        for (const auto& f : faces) {
            ascii.bytes += std::to_string(f.size());
            for (std::int32_t i : f)
                ascii.bytes += " " + std::to_string(i);
            ascii.bytes += "\n";
            ascii.recordEnds.push_back(ascii.bytes.size());
        }
        for (const auto& e : edges) {
            ascii.bytes += std::to_string(e[0]) + " " + std::to_string(e[1]) + "\n";
            ascii.recordEnds.push_back(ascii.bytes.size());
        }
        bodies.push_back(ascii);
    }
    for (bool big : {false, true}) {
        Body binary{big ? "big endian" : "little endian",
                    true,
                    std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") + " 1.0\n" +
                        elements,
                    "",
                    {},
                    4 * 12 + 2 * 1 + 2 * 8};  // a face's smallest record is its count
        for (const auto& v : xyz) {
            for (float c : v)
                put(binary.bytes, c, big);
            binary.recordEnds.push_back(binary.bytes.size());
        }
        for (const auto& f : faces) {
            // The count is one byte, so the triangle takes 13 bytes and the quad 17. The binary
            // records end at 12, 24, 36, 48, 61, 78, 86 and 94, against a smallest body of 48 + 2
            // + 16 = 66.
            put(binary.bytes, std::uint8_t(f.size()), big);
            for (std::int32_t i : f)
                put(binary.bytes, i, big);
            binary.recordEnds.push_back(binary.bytes.size());
        }
        for (const auto& e : edges) {
            for (std::int32_t i : e)
                put(binary.bytes, i, big);
            binary.recordEnds.push_back(binary.bytes.size());
        }
        bodies.push_back(binary);
    }

    using F = std::array<std::uint32_t, 3>;
    // The triangle gives one entry and the quad two, in file order. A cut therefore leaves a
    // prefix of this list, and Cut::faces is the length of that prefix.
    const std::vector<F> allFaces = {F{0, 1, 2}, F{0, 1, 2}, F{0, 2, 3}};
    // An ascii line that the cut leaves short is still a record (its missing
    // values read as absent); a binary record cut short is not read, so only
    // binary bodies are cut inside a record.
    struct Cut {
        int wholeRecords;  // records kept whole, in file order (vertices, faces, edges)
        int partBytes;     // binary: bytes kept of the next record
        std::size_t vertices;
        std::size_t faces;  // triangles
        const char* message;
    };
    // The cuts fall before the first byte, within the vertices, exactly between vertices and
    // faces, within the faces and within the edges. At a boundary it is the element that should
    // have come next that is named: {4, 0} has its four vertices but reports 0 of 2 faces.
    const Cut cuts[] = {
        {0, 0, 0, 0, "element 'vertex': 0 of 4 records read"}, {2, 2, 2, 0, "element 'vertex': 2 of 4 records read"},
        {4, 0, 4, 0, "element 'face': 0 of 2 records read"},   {5, 3, 4, 1, "element 'face': 1 of 2 records read"},
        {7, 1, 4, 3, "element 'edge': 1 of 2 records read"},
    };
    for (const Body& body : bodies) {
        for (const Cut& cut : cuts) {
            // For {5, 3} a binary body keeps 61 + 3 = 64 bytes. The ascii body ignores partBytes
            // and keeps the first five lines.
            const std::size_t kept = (cut.wholeRecords == 0 ? 0 : body.recordEnds[std::size_t(cut.wholeRecords - 1)]) +
                                     (body.binary ? std::size_t(cut.partBytes) : 0);
            const std::string what = std::string(body.name) + ", cut after " + std::to_string(kept) + " bytes";
            for (bool dbl : {false, true}) {
                Imported r = importBytes("cut.ply", body.header + body.bytes.substr(0, kept), dbl);
                ASSERT_NE(r.model, nullptr) << what;
                EXPECT_EQ(r.positions.size(), cut.vertices) << what;
                EXPECT_EQ(r.faces, std::vector<F>(allFaces.begin(), allFaces.begin() + std::ptrdiff_t(cut.faces)))
                    << what;
                // One message, at the last line an ascii body read (a binary
                // body has no lines), after the header's check of the counts
                // against the file's size; a body cut before its first byte
                // is an invalid file too.
                std::vector<Message> messages;
                // 64 bytes are below the 66 the binary header asks for, so that cut gets this
                // message as well; {7, 1} keeps 87 bytes and does not. In ascii the limit is 8
                // bytes, which only the empty body falls short of.
                if (kept < body.smallestBody)
                    messages.emplace_back(kPlyCountsExceedFile, 0);
                if (kept == 0)
                    messages.emplace_back(kPlyInvalidFile, 0);
                // Last in the list, because the shortage is known only once the body has been read
                // as far as it goes; the order of the three messages is part of what is compared.
                messages.emplace_back(kPlyRecordsRead, body.binary ? 0 : cut.wholeRecords);
                EXPECT_EQ(r.messages, messages) << what;
                EXPECT_EQ(r.printed.back(), cut.message) << what;
            }
        }
        // The uncut file must give no message, which shows that the messages above come from the
        // cuts and not from the way the bodies were built.
        Imported whole = importBytes("whole.ply", body.header + body.bytes);
        EXPECT_TRUE(whole.messages.empty()) << body.name;
        EXPECT_EQ(whole.faces, allFaces) << body.name;
    }
}

// --- binary bodies ---------------------------------------------------------------

TEST(PlyReader, BinaryFaceListLayouts)
{
    using F = std::array<std::uint32_t, 3>;
    // The fan of the quad 0, 1, 2, 3, expected from each layout that stores it, whatever the
    // widths of its count and items.
    const std::vector<F> quad = {F{0, 1, 2}, F{0, 2, 3}};
    struct Case {
        const char* name;
        std::string properties;
        std::string body;
        std::vector<F> faces;
        std::vector<int> messages;
    };
    // Each value is written with the width of its own type, so the arguments must match the
    // declared property: 0 goes out as an int, std::int8_t(0) as one byte. The comma fold writes
    // the items from left to right.
    auto indices = [](auto countValue, auto... items) {
        std::string b;
        put(b, countValue);
        (put(b, items), ...);
        return b;
    };
    // Binary differs from ascii in two places: a list with another name is not read but named, and
    // a face of two indices is dropped without a message. Float items are refused as indices
    // although their values are whole. A negative count gives one message, while a count past the
    // end also reports the records read, because the body ends there.
    const Case cases[] = {
        {"uchar_int", "property list uchar int vertex_indices\n", indices(std::uint8_t(4), 0, 1, 2, 3), quad, {}},
        {"uchar_uint", "property list uchar uint vertex_indices\n", indices(std::uint8_t(4), 0u, 1u, 2u, 3u), quad, {}},
        {"int_int", "property list int int vertex_indices\n", indices(4, 0, 1, 2, 3), quad, {}},
        {"ushort_ushort",
         "property list ushort ushort vertex_indices\n",
         indices(std::uint16_t(4), std::uint16_t(0), std::uint16_t(1), std::uint16_t(2), std::uint16_t(3)),
         quad,
         {}},
        {"uchar_char",
         "property list uchar char vertex_indices\n",
         indices(std::uint8_t(3), std::int8_t(0), std::int8_t(1), std::int8_t(2)),
         {F{0, 1, 2}},
         {}},
        {"vertex_index", "property list uchar int vertex_index\n", indices(std::uint8_t(4), 0, 1, 2, 3), quad, {}},
        {"other_name",
         "property list uchar int corners\n",
         indices(std::uint8_t(4), 0, 1, 2, 3),
         {},
         {kPlyElementNotRead}},
        {"flags_before",
         "property uchar flags\nproperty list uchar int vertex_indices\nproperty float q\n",
         std::string("\x07", 1) + indices(std::uint8_t(4), 0, 1, 2, 3) + std::string(4, '\0'),
         quad,
         {}},
        {"two_indices", "property list uchar int vertex_indices\n", indices(std::uint8_t(2), 0, 1), {}, {}},
        {"out_of_range",
         "property list uchar int vertex_indices\n",
         indices(std::uint8_t(3), 0, 1, 4),
         {},
         {kPlyInvalidVertexIndex}},
        {"uint_huge",
         "property list uchar uint vertex_indices\n",
         indices(std::uint8_t(3), 0u, 1u, 0xFFFFFFFFu),
         {},
         {kPlyInvalidVertexIndex}},
        {"float_items",
         "property list uchar float vertex_indices\n",
         indices(std::uint8_t(3), 0.f, 1.f, 2.f),
         {},
         {kPlyInvalidVertexIndex}},
        {"negative_count", "property list int int vertex_indices\n", indices(-3, 0, 1, 2), {}, {kPlyListTooLong}},
        // The file ends before the list it declares: the body is cut there.
        {"count_past_end",
         "property list int int vertex_indices\n",
         indices(2000000000, 0, 1, 2),
         {},
         {kPlyListTooLong, kPlyRecordsRead}},
    };
    for (const Case& c : cases) {
        Imported r = importBytes(c.name, binaryQuadFile(c.properties, c.body, 1));
        ASSERT_NE(r.model, nullptr) << c.name;
        EXPECT_EQ(r.faces, c.faces) << c.name;
        std::vector<Message> messages;
        for (int m : c.messages)
            messages.emplace_back(m, 0);
        EXPECT_EQ(r.messages, messages) << c.name;
    }
}

TEST(PlyReader, BinaryBigEndianFaceLists)
{
    // The same quad with 2- and 4-byte counts and items, big-endian.
    using F = std::array<std::uint32_t, 3>;
    std::string b;
    // Written as 00 04. Read in the wrong order it would be 1024, so the count and the items each
    // have to be swapped by their own width.
    put(b, std::uint16_t(4), true);
    for (std::int32_t i : {0, 1, 2, 3})
        put(b, i, true);
    Imported r =
        importBytes("be_short_count.ply", binaryQuadFile("property list ushort int vertex_indices\n", b, 1, true));
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.positions[2], (std::array<double, 3>{1, 1, 0}));
    EXPECT_EQ(r.faces, (std::vector<F>{F{0, 1, 2}, F{0, 2, 3}}));
    std::string fast;
    // One byte, so the byte order does not matter and the flag is left out.
    put<std::uint8_t>(fast, 3);
    // The corners start with the largest index, so the result also shows that their order is kept
    // and not sorted or rotated.
    for (std::int32_t i : {3, 1, 2})
        put(fast, i, true);
    Imported q = importBytes("be_fast.ply", binaryQuadFile("property list uchar int vertex_indices\n", fast, 1, true));
    EXPECT_EQ(q.faces, (std::vector<F>{F{3, 1, 2}}));
}

TEST(PlyReader, BinaryVertexLayouts)
{
    // x, y, z of mixed types, apart and out of order, with a list property
    // in the vertex record: each coordinate from its own bytes.
    std::string s =
        "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty short y\n"
        "property list uchar float extra\nproperty double z\nproperty uchar x\nend_header\n";
    for (int v = 0; v < 2; ++v) {
        // A record here is 2 + 1 + 8 + 8 + 1 = 20 bytes: y, a list of two floats, z, then x. z
        // starts at byte 11, which is no multiple of 8, and its place depends on the list's
        // length.
        put(s, std::int16_t(-5 - v));
        put<std::uint8_t>(s, 2);
        put(s, 9.f);
        put(s, 9.f);
        put(s, 0.25 * v);
        // 200 and 201 are above 127, so a reader that took uchar as signed would give negative x
        // values.
        put<std::uint8_t>(s, std::uint8_t(200 + v));
    }
    Imported r = importBytes("vertex_layout.ply", s);
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.positions.size(), 2u);
    EXPECT_EQ(r.positions[0], (std::array<double, 3>{200, -5, 0}));
    EXPECT_EQ(r.positions[1], (std::array<double, 3>{201, -6, 0.25}));
}

TEST(PlyReader, BinaryTruncatedBodiesAreReported)
{
    // Two faces are declared with an empty body; their bytes are appended below, which leaves the
    // whole file in one string that can be cut at any offset.
    std::string full = binaryQuadFile("property list uchar int vertex_indices\n", "", 2);
    std::string faces;
    for (int f = 0; f < 2; ++f) {
        put<std::uint8_t>(faces, 3);
        for (std::int32_t i : {0, 1, 2})
            put(faces, i);
    }
    full += faces;
    // Offset of the first body byte, 11 being the length of "end_header\n", so that the cuts can
    // be given as body lengths.
    const std::size_t header = full.find("end_header\n") + 11;
    struct Case {
        std::size_t cut;  // bytes of the body kept
        std::size_t vertices;
        std::size_t faces;
    };
    // Vertices take 12 bytes and these faces 13. 20 bytes hold one vertex and a part; 47 are one
    // byte short of the fourth; 48 + 5 stop after the first index of the first face; 48 + 13 + 12
    // lack the last byte of the second face.
    const Case cases[] = {{20, 1, 0}, {47, 3, 0}, {48 + 5, 4, 0}, {48 + 13 + 12, 4, 1}};
    for (const Case& c : cases) {
        Imported r = importBytes("cut.ply", full.substr(0, header + c.cut));
        ASSERT_NE(r.model, nullptr) << c.cut;
        EXPECT_EQ(r.positions.size(), c.vertices) << c.cut;
        EXPECT_EQ(r.faces.size(), c.faces) << c.cut;
        // The header check sees a cut before the smallest possible body
        // (48 bytes of vertices, a count byte per face); the body sees all.
        EXPECT_EQ(r.has(kPlyCountsExceedFile), c.cut < 50) << c.cut;
        EXPECT_TRUE(r.has(kPlyRecordsRead)) << c.cut;
    }
    Imported whole = importBytes("whole.ply", full);
    EXPECT_TRUE(whole.messages.empty());
    EXPECT_EQ(whole.faces.size(), 2u);
}

// Bodies large enough that records straddle the reader's 256 KB window, so
// the run decoders meet every case of a record cut by a refill.
namespace bigbody {

// Small enough for the vertices to take 12,000 bytes, so nearly the whole file is face records. It
// is also the first index out of range, and faceRecords uses it as such.
constexpr std::int32_t kVertices = 1000;

// 40,000 face records: mostly triangles, some quads and pentagons, an index
// out of range now and then and quads whose second triangle repeats a corner.
std::vector<std::vector<std::int32_t>> faceRecords()
{
    std::vector<std::vector<std::int32_t>> faces;
    // The order of the tests decides the record when several would match. Record 1 is a quad, 3 a
    // pentagon, 5 has the index 1000, 8 repeats its last corner, and 0 is the plain triangle 0, 1,
    // 2. Both faulty kinds occur more than 10 times over the 40,000 records, so the cap on
    // messages is reached for each.
    for (std::int32_t f = 0; f < 40000; ++f) {
        const std::int32_t a = (f * 7) % kVertices;
        const std::int32_t b = (a + 1) % kVertices;
        const std::int32_t c = (a + 2) % kVertices;
        const std::int32_t d = (a + 3) % kVertices;
        if (f % 997 == 5)
            faces.push_back({a, b, kVertices});
        else if (f % 1009 == 8)
            faces.push_back({a, b, c, c});
        else if (f % 101 == 3)
            faces.push_back({a, b, c, d, (a + 4) % kVertices});
        else if (f % 7 == 1)
            faces.push_back({a, b, c, d});
        else
            faces.push_back({a, b, c});
    }
    return faces;
}

using Tri = std::array<std::uint32_t, 3>;

// The fan triangles of the records [0, records) and the messages they give
// (each index at most 10 times).
void expectedFans(const std::vector<std::vector<std::int32_t>>& faces, std::size_t records, std::vector<Tri>& tris,
                  std::vector<Message>& messages)
{
    // Separate counters, because the cap applies to each kind of message by itself. They go on
    // counting after 10, while only the first 10 become messages.
    int invalid = 0, identical = 0;
    for (std::size_t f = 0; f < records; ++f) {
        const auto& idx = faces[f];
        // One index out of range drops the whole record with one message, even where an earlier
        // triangle of its fan would be valid. Negative indices are not tested for because
        // faceRecords makes none.
        if (std::any_of(idx.begin(), idx.end(), [](std::int32_t i) { return i >= kVertices; })) {
            if (++invalid <= 10)
                messages.emplace_back(kPlyInvalidVertexIndex, 0);
            continue;
        }
        for (std::size_t k = 1; k + 1 < idx.size(); ++k) {
            // The fan stops at the first triangle with a repeated corner but keeps those before
            // it: {a, b, c, c} gives (a, b, c) and then one message for (a, c, c).
            if (idx[0] == idx[k] || idx[k] == idx[k + 1] || idx[0] == idx[k + 1]) {
                if (++identical <= 10)
                    messages.emplace_back(kPlyIdenticalIndices, 0);
                break;
            }
            tris.push_back({std::uint32_t(idx[0]), std::uint32_t(idx[k]), std::uint32_t(idx[k + 1])});
        }
    }
}

// Coordinates exact in float32: the same mesh in every precision.
double coordinate(std::int32_t v, int k) { return 0.25 * v - 3.5 * k + 0.125; }

// A face list layout: the header lines of the face element and how one
// record is written.
struct FaceLayout {
    const char* name;
    const char* properties;  // "property ..." lines of the face element
    // These widths must agree with the types named in properties: the header is written from the
    // text and the body from the numbers, and nothing compares the two.
    int countBytes;          // 1, 2 or 4
    int itemBytes;           // 4
    int leadingBytes;        // a scalar written before the list (0: none)
    int trailingBytes;       // a scalar written after the list (0: none)
};

// Narrows the value to T before writing, so that putInt can choose the width at run time while put
// still takes it from a type.
template <typename T>
void putAs(std::string& s, std::int64_t v, bool big)
{
    put(s, T(v), big);
}

// Any width other than 1, 2 or 4 writes nothing. One function serves signed and unsigned columns,
// because the values used here are small and not negative and so have the same bytes either way.
void putInt(std::string& s, std::int64_t v, int bytes, bool big)
{
    if (bytes == 1)
        putAs<std::uint8_t>(s, v, big);
    if (bytes == 2)
        putAs<std::uint16_t>(s, v, big);
    if (bytes == 4)
        putAs<std::int32_t>(s, v, big);
}

// The file and where its face records begin.
std::string file(const FaceLayout& layout, bool big, const std::vector<std::vector<std::int32_t>>& faces,
                 std::vector<std::size_t>* recordEnds = nullptr)
{
    std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\nelement vertex " + std::to_string(kVertices) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(faces.size()) + "\n" + layout.properties + "end_header\n";
    // Vertex records are the same in every layout; only the face records differ, so one expected
    // mesh serves for all layouts.
    for (std::int32_t v = 0; v < kVertices; ++v)
        for (int k = 0; k < 3; ++k)
            put(s, float(coordinate(v, k)), big);
    for (const auto& idx : faces) {
        // The value 9 is not one of the counts in use, and neither is the 7 after the list, so a
        // reader that mistook such a column for the count would produce other faces.
        if (layout.leadingBytes != 0)
            putInt(s, 9, layout.leadingBytes, big);
        putInt(s, std::int64_t(idx.size()), layout.countBytes, big);
        for (std::int32_t i : idx)
            putInt(s, i, layout.itemBytes, big);
        if (layout.trailingBytes != 0)
            putInt(s, 7, layout.trailingBytes, big);
        // Offsets from the start of the file, header and vertices included, so they can be handed
        // straight to substr on the returned string.
        if (recordEnds != nullptr)
            recordEnds->push_back(s.size());
    }
    return s;
}

// FaceRecordsCutInsideARunAreReported picks entries 0 and 2 by position, for a 1-byte and a 4-byte
// count, so inserting or reordering layouts changes what it tests.
const FaceLayout kLayouts[] = {
    // Read in runs from the window.
    {"uchar_int", "property list uchar int vertex_indices\n", 1, 4, 0, 0},
    {"uchar_uint", "property list uchar uint vertex_indices\n", 1, 4, 0, 0},
    {"int_int", "property list int int vertex_indices\n", 4, 4, 0, 0},
    {"uint_uint", "property list uint uint vertex_indices\n", 4, 4, 0, 0},
    // Read property by property.
    {"ushort_int", "property list ushort int vertex_indices\n", 2, 4, 0, 0},
    {"uchar_int_flags", "property list uchar int vertex_indices\nproperty uchar flags\n", 1, 4, 0, 1},
    {"int_before_list", "property int id\nproperty list int int vertex_indices\n", 4, 4, 4, 0},
};

}  // namespace bigbody

TEST(PlyReader, FaceLayoutsReadInRunsGiveTheMeshOfTheGeneralReader)
{
    using namespace bigbody;
    const auto faces = faceRecords();
    std::vector<Tri> tris;
    std::vector<Message> messages;
    expectedFans(faces, faces.size(), tris, messages);
    // Guards the test data: with quads and pentagons among the records there must be more
    // triangles than faces, otherwise the fans would not be exercised.
    ASSERT_GT(tris.size(), faces.size());
    for (const FaceLayout& layout : kLayouts) {
        for (bool big : {false, true}) {
            const std::string what = std::string(layout.name) + (big ? " BE" : " LE");
            Imported r = importBytes("layout.ply", file(layout, big, faces));
            ASSERT_NE(r.model, nullptr) << what;
            // The same messages in the same order are expected from both ways of reading,
            // including where the cap of 10 sets in.
            EXPECT_EQ(r.messages, messages) << what;
            ASSERT_EQ(r.positions.size(), std::size_t(kVertices)) << what;
            // The last vertex, (249.875, 246.375, 242.875). A slip anywhere in the run of vertex
            // records would show here.
            EXPECT_EQ(r.positions[999],
                      (std::array<double, 3>{coordinate(999, 0), coordinate(999, 1), coordinate(999, 2)}))
                << what;
            // The vectors are compared inside EXPECT_TRUE, so a failure prints the two sizes and
            // not the triangles.
            EXPECT_TRUE(r.faces == tris) << what << ": " << r.faces.size() << " faces for " << tris.size();
        }
    }
}

TEST(PlyReader, FaceRecordsCutInsideARunAreReported)
{
    using namespace bigbody;
    const auto faces = faceRecords();
    // Cuts inside a count, inside the items, and right after a record, near
    // the start, across the first window refill and near the end.
    for (const FaceLayout& layout : {kLayouts[0], kLayouts[2]}) {
        for (bool big : {false, true}) {
            std::vector<std::size_t> ends;
            const std::string whole = file(layout, big, faces, &ends);
            // The last record is 39999, so even the latest cut leaves a following record for the
            // extra bytes to come from. The shortest record is 13 bytes, which means that an extra
            // of up to 6 never completes one.
            for (std::size_t record : {std::size_t(0), std::size_t(20000), std::size_t(39998)}) {
                // With a 1-byte count, 1 ends right after the count, 3 in the first index and 6 in
                // the second. With a 4-byte count, 1 and 3 fall inside the count itself and 6 in
                // the first index.
                for (std::size_t extra : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(6)}) {
                    const std::size_t cut = ends[record] + extra;
                    const std::string what = std::string(layout.name) + (big ? " BE " : " LE ") +
                                             std::to_string(record) + "+" + std::to_string(extra);
                    std::vector<Tri> tris;
                    std::vector<Message> messages;
                    // ends[record] lies after that record, so record + 1 records are whole; a cut
                    // at record 0 still gives the triangles of one.
                    expectedFans(faces, record + 1, tris, messages);
                    Imported r = importBytes("cut_run.ply", whole.substr(0, cut));
                    ASSERT_NE(r.model, nullptr) << what;
                    EXPECT_TRUE(r.faces == tris) << what << ": " << r.faces.size() << " faces for " << tris.size();
                    // A whole 4-byte count is checked against the bytes
                    // left: the list is too long, and the body is cut there.
                    const bool countWhole = extra >= std::size_t(layout.countBytes);
                    EXPECT_EQ(r.count(kPlyListTooLong), countWhole && layout.countBytes == 4 ? 1 : 0) << what;
                    EXPECT_EQ(r.count(kPlyRecordsRead), 1) << what;
                    // Looked for at the end of the messages: the shortage is reported after
                    // whatever the whole records gave.
                    EXPECT_EQ(r.printed.back(),
                              "element 'face': " + std::to_string(record + 1) + " of 40000 records read")
                        << what;
                    // Kinds are counted one by one here instead of comparing the full list,
                    // because a cut near the start also leaves far fewer bytes than 40,000 records
                    // need, which adds a message from the header's check.
                    EXPECT_EQ(r.count(kPlyInvalidVertexIndex),
                              std::count(messages.begin(), messages.end(), Message(kPlyInvalidVertexIndex, 0)))
                        << what;
                }
            }
        }
    }
}

TEST(PlyReader, VertexRecordLayoutsInBothByteOrdersAndPrecisions)
{
    // 30,000 records (past the window) of x, y, z alone, with normals
    // around them, as doubles, and of mixed types; each read in both
    // precisions and byte orders.
    struct Layout {
        const char* name;
        const char* properties;
        // 'c' stands for a one-byte column. The letters must follow the order of the property
        // lines, since they alone decide what is written.
        std::vector<char> types;  // per property: 'f' float, 'd' double, 's' short; x, y, z marked upper case
    };
    const Layout layouts[] = {
        {"xyz", "property float x\nproperty float y\nproperty float z\n", {'F', 'F', 'F'}},
        {"normals_xyz_flag",
         "property float nx\nproperty float ny\nproperty float nz\nproperty float x\nproperty float y\n"
         "property float z\nproperty uchar flag\n",
         {'f', 'f', 'f', 'F', 'F', 'F', 'c'}},
        {"double_xyz",
         "property double x\nproperty double y\nproperty double z\nproperty float w\n",
         {'D', 'D', 'D', 'f'}},
        {"mixed", "property short s\nproperty double x\nproperty float y\nproperty double z\n", {'s', 'D', 'F', 'D'}},
    };
    // Even the smallest record here, 12 bytes, makes 360,000 bytes in all, more than the 262,144
    // of the window.
    constexpr std::int32_t n = 30000;
    for (const Layout& layout : layouts) {
        for (bool big : {false, true}) {
            std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                            " 1.0\nelement vertex " + std::to_string(n) + "\n" + layout.properties + "end_header\n";
            for (std::int32_t v = 0; v < n; ++v) {
                // Counts coordinates, not columns, so in the normals layout x still gets k = 0
                // although it is the fourth property.
                int k = 0;
                for (char t : layout.types) {
                    // x, y, z: 0.1 steps (not exact in float32) in doubles.
                    const double value = t == 'D' ? 0.1 * v - k : bigbody::coordinate(v, k);
                    // Moving on before the write is harmless, because value was already computed
                    // from the old k.
                    if (t == 'F' || t == 'D')
                        ++k;
                    if (t == 'F' || t == 'f')
                        put(s, float(value), big);
                    if (t == 'D' || t == 'd')
                        put(s, value, big);
                    // The lowest value is -29999, which still fits in 16 bits.
                    if (t == 's')
                        put(s, std::int16_t(-v), big);
                    if (t == 'c')
                        put(s, std::uint8_t(v), big);
                }
            }
            for (bool dbl : {false, true}) {
                const std::string what =
                    std::string(layout.name) + (big ? " BE" : " LE") + (dbl ? " double" : " float");
                Imported r = importBytes("vertex_runs.ply", s, dbl);
                ASSERT_NE(r.model, nullptr) << what;
                EXPECT_TRUE(r.messages.empty()) << what;
                ASSERT_EQ(r.positions.size(), std::size_t(n)) << what;
                // A sample of 31 vertices from 0 to 29910 that lie on both sides of the first
                // refill. An error in the stride would grow with v and so reach the later ones.
                for (std::int32_t v = 0; v < n; v += 997) {
                    int k = 0;
                    for (char t : layout.types) {
                        if (t != 'F' && t != 'D')
                            continue;
                        double want = t == 'D' ? 0.1 * v - k : bigbody::coordinate(v, k);
                        // A single-precision import rounds the stored double to the nearest float.
                        // For float columns this changes nothing, as their values are exact.
                        if (!dbl)
                            want = double(float(want));
                        ASSERT_EQ(r.positions[v][k], want) << what << " vertex " << v << " axis " << k;
                        ++k;
                    }
                }
            }
        }
    }
}

TEST(PlyReader, HugeDeclaredCountsAreCheckedAgainstTheFile)
{
    // Two billion vertices declared, twelve bytes present: reported at
    // once, nothing sized from the claim, the one vertex kept.
    std::string s =
        "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
        "property float y\nproperty float z\nelement face 2000000000\n"
        "property list uchar int vertex_indices\nend_header\n";
    // Twelve bytes, exactly one vertex record, so the second record of the claimed two billion is
    // where the body ends.
    for (float v : {1.f, 2.f, 3.f})
        put(s, v);
    Imported r = importBytes("huge.ply", s);
    ASSERT_NE(r.model, nullptr);
    EXPECT_TRUE(r.has(kPlyCountsExceedFile));
    // The declared number is repeated as the file gave it, next to the count really read. The body
    // ends in the vertices, so the equally large face element is not the one named.
    EXPECT_EQ(r.printed.back(), "element 'vertex': 1 of 2000000000 records read");
    EXPECT_EQ(r.positions.size(), 1u);
    // An element of empty records (no properties) costs nothing to read past.
    std::string e =
        "ply\nformat binary_little_endian 1.0\nelement nothing 2147483647\n" + std::string("end_header\n") + "x";
    // The single "x" after the header keeps the body from being empty, which would be reported as
    // an invalid file. The file has no vertex element at all, and unlike a vertex element without
    // z this is accepted without a message.
    Imported n = importBytes("empty_records.ply", e);
    ASSERT_NE(n.model, nullptr);
    EXPECT_TRUE(n.messages.empty());
}

// Mutated copies of small valid files never crash or hang the reader.
TEST(PlyReader, MutatedFilesAreReadSafely)
{
    std::string binary = readWholeFile(dataPath("cube_binary.ply"));
    std::string ascii = readWholeFile(dataPath("cube_uv.ply"));
    ASSERT_FALSE(binary.empty());
    ASSERT_FALSE(ascii.empty());
    // The seed is fixed and std::mt19937 gives the same numbers everywhere, so a failing round can
    // be repeated from its number.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds start from the binary file and even ones from the ascii file, each time from
        // a fresh copy, so edits do not pile up from round to round.
        std::string s = (round & 1) ? binary : ascii;
        const int edits = 1 + int(rng() % 6);
        for (int k = 0; k < edits; ++k) {
            // Needs a string that is not empty, as the size is the divisor; the check at the end
            // of the loop sees to that for the next edit.
            const std::size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[at] = char(rng()); break;
            // Removes 1 to 8 bytes, fewer near the end, where erase stops at the end of the
            // string. In a binary body this shifts everything behind it.
            case 1: s.erase(at, 1 + rng() % 8); break;
            // The literal has 14 characters and its closing zero byte, so index 14 inserts a NUL.
            // The others are what numbers, line ends and signs are made of, which tend to alter
            // counts and indices.
            case 2: s.insert(at, 1, "0123456789 \n-x"[rng() % 15]); break;
            // Cuts the file at a random place, which may be offset 0 and so leave nothing.
            default: s.resize(at); break;
            }
            // One letter keeps the string usable for the next edit's modulo, and is itself a file
            // that breaks off inside "ply".
            if (s.empty())
                s = "p";
        }
        for (bool dbl : {false, true}) {
            Imported r = importBytes("fuzz.ply", s, dbl);
            // A refused header or a model without a mesh is an accepted outcome of a mutation;
            // what follows concerns the meshes that do come out.
            if (r.mesh == nullptr)
                continue;
            // However the counts and indices were damaged, a face that reaches the mesh must refer
            // to vertices that exist.
            for (const auto& f : r.faces)
                for (std::uint32_t v : f)
                    ASSERT_LT(v, r.positions.size()) << round;
            // Valid indices alone do not show that the mesh's own connections are consistent, so
            // its topology is checked as well.
            ASSERT_TRUE(r.mesh->topology().checkTopology()) << round;
        }
    }
}

}  // namespace
