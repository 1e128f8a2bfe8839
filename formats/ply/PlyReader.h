// The PLY reader: header, ascii and binary bodies, mesh building.
//
// One import runs these steps over one PlyReader (readPlyFile does it all):
//
//   AsyncFileReader file(path);
//   ReaderInput in(file);
//   PlyReader reader(sink, progress);
//   if (!reader.readHeader(in, path)) return null;    // messages reported
//   if (!reader.beginModel<float>(path)) return null; // or <double>
//   reader.readBody<float>(in);
//   SceneNode* model = reader.finishModel<float>();
//
// What is taken from a file: the x, y and z properties of the "vertex"
// element (found by name, in any order and of any numeric type) and the
// vertex index list of the "face" element ("vertex_indices", or the common
// "vertex_index"). Faces are fanned into triangles. Every other element and
// property is read past; an element of faces left out that way (triangle
// strips, an earlier face element, a binary face element without an index
// list) is named in a message (kPlyElementNotRead). The format followed is the PLY polygon file format
// (ascii, binary_little_endian, binary_big_endian); element and property
// names are whole words, compared byte for byte.
//
// Untrusted input: every count of the header is checked (no sign, no
// overflow, records that fit in the bytes the file has), list counts are
// checked against the bytes left before anything is sized from them, and
// the lists that collect vertices and triangles only ever hold what the file
// actually contained. A truncated body is reported (the element, its records
// read and declared) and the mesh keeps what was read before the cut.
//
// Storage: the body writes straight into the mesh, with nothing held twice:
// positions are decoded into the mesh's position array, triangles go to its
// corner table in batches of a small reused buffer, and the table is linked
// in one pass once the body is read. The mesh's arrays are reserved once
// from the declared counts, bounded by the records the body's bytes can hold
// (address space only: memory is taken as the data reaches it).
//
// Messages: the indices of PlyMessage into the importer's table of
// kPlyMessageCount texts (plyMessageText); each index is reported at most
// 10 times per import, with the body line where there is one (0 in the
// header and in binary bodies).
#pragma once

#include "formats/MessageSink.h"
#include "model/MeshCore.h"
#include "model/Precision.h"
#include "runtime/PooledArray.h"
#include "runtime/ProgressRecord.h"
#include "runtime/RefString.h"

#include <array>
#include <cstdint>

class GroupNode;
class SceneNode;
struct ReaderInput;

enum PlyMessage : std::uint16_t {
    kPlyCannotOpen = 0,        // "cannot open input file: %1" (path)
    kPlyHeaderNotEnded = 1,    // the file ends before "end_header"
    kPlyInvalidFile = 2,       // first line not "ply"; body finds the file at its end
    kPlyInvalidFormat = 3,     // unknown word after "format"
    kPlyInvalidCount = 4,      // negative or overflowing element count (line text)
    kPlyCountsExceedFile = 5,  // declared records cannot fit in the file's bytes
    kPlyTruncatedBody = 6,     // no longer reported: kPlyRecordsRead says more
    kPlyNoVertexXyz = 7,       // vertex element without scalar x, y and z
    kPlyListTooLong = 8,       // a binary list count below 0 or beyond the bytes left
    kPlyTooManyFaces = 9,      // the mesh face limit was reached
    kPlyOutOfMemory = 10,
    kPlyInvalidVertexIndex = 11,
    kPlyInvalidVertexCoordinates = 12,
    kPlyFaceTooSmall = 13,
    kPlyIdenticalIndices = 14,
    kPlyInvalidPropertyType = 15,
    kPlyReadError = 16,       // the stream failed: %1 (its text)
    kPlyElementNotRead = 17,  // element %1 holds faces the reader does not take
    kPlyRecordsRead = 18,     // the body ends in element %1 after %2 of its %3 records
};
inline constexpr std::uint16_t kPlyMessageCount = 24;
const char* plyMessageText(std::uint16_t index);

// Property types: code, names and width (plyTypeWidth).
enum PlyType : std::uint8_t {
    kPlyUnknown = 0,  // width 0
    kPlyInt8 = 1,     // "int8", "char"
    kPlyUint8 = 2,    // "uint8", "uchar"
    kPlyInt16 = 3,    // "int16", "short"
    kPlyUint16 = 4,   // "uint16", "ushort"
    kPlyInt32 = 5,    // "int32", "int"
    kPlyUint32 = 6,   // "uint32", "uint"
    kPlyFloat32 = 7,  // "float32", "float"
    kPlyFloat64 = 8,  // "float64", "double"
};
std::uint32_t plyTypeWidth(PlyType type);
// Recognises the type word at *cursor. The word must end at a blank or at
// the end of the text ("int64" is no type). Moves *cursor past the word, not
// at all for kPlyUnknown.
PlyType parsePlyType(const char*& cursor);

// What the reader uses a property for.
enum class PlyRole : std::uint8_t { None, X, Y, Z, VertexIndices };
// By exact name: "x", "y", "z", "vertex_indices" or "vertex_index".
PlyRole plyPropertyRole(const char* name, std::uint32_t length);

struct PlyProperty {
    PlyType type = kPlyUnknown;  // scalar type, or a list's item type
    PlyRole role = PlyRole::None;
    std::uint8_t isList = 0;
    PlyType countType = kPlyUnknown;  // lists only
    // A list of role VertexIndices with a uint8 count and 4-byte items: the
    // layout almost every file uses, read by a fast path.
    std::uint8_t fastIndexList = 0;
    RefString name;  // as written, trailing blanks removed
};

struct PlyElement {
    PooledArray<PlyProperty> properties;
    std::int32_t count = 0;  // declared records (checked >= 0)
    RefString name;

    // Derived once the header is complete (PlyReader::finishHeader).
    std::uint32_t recordSize = 0;     // binary bytes of a record without lists
    std::uint32_t minRecordSize = 0;  // the same with every list empty
    std::uint8_t hasLists = 0;
    std::uint8_t hasUnknownType = 0;
    // Property positions of x, y, z (vertex element) and of the index list
    // (face element); -1 when absent.
    std::int32_t xyz[3] = {-1, -1, -1};
    std::int32_t indexList = -1;
    // Byte offsets of x, y, z in a record without lists.
    std::uint32_t xyzOffset[3] = {0, 0, 0};
};

class PlyReader {
public:
    enum class Format : std::uint8_t { Ascii, BinaryLittleEndian, BinaryBigEndian };

    // sink and progress may be null.
    PlyReader(MessageSink* sink, ProgressRecord* progress);
    ~PlyReader();
    PlyReader(const PlyReader&) = delete;
    PlyReader& operator=(const PlyReader&) = delete;

    // Reads "ply" up to "end_header" and checks what it declares. False,
    // with a message reported, when the import cannot go on: the file cannot
    // be opened or is empty (0), is no PLY file (2), ends inside the header
    // (1), names an unknown format (3), declares a bad count (4), or has a
    // vertex element without x, y and z (7). path is used for messages only.
    bool readHeader(ReaderInput& in, const char16_t* path);
    // Makes the model the body fills: a group named after the file with one
    // mesh node on an empty mesh of the reader's precision. False (reported)
    // when memory runs out.
    template <typename Real>
    bool beginModel(const char16_t* path);
    // Reads every element of the body, in declaration order, straight into
    // the mesh: positions into its position array, triangles (in batches)
    // into its corner table, whose linking waits for finishModel. False when
    // the body ended early (reported); the mesh keeps what was read.
    template <typename Real>
    bool readBody(ReaderInput& in);
    // Links the mesh's faces and hands the model group over (the caller owns
    // it); null when memory ran out (reported).
    template <typename Real>
    SceneNode* finishModel();

    // ---- state (read by tests and the benchmark) ---------------------------
    Format format = Format::BinaryLittleEndian;
    PooledArray<PlyElement> elements;  // in declaration order
    std::int32_t vertexElement = -1;   // the latest "vertex" element
    std::int32_t faceElement = -1;     // the latest "face" element
    std::uint32_t bodyLine = 0;        // ascii body lines read so far
    std::uint32_t verticesRead = 0;
    std::uint64_t trianglesMade = 0;
    std::uint64_t bodyBytesAvailable = 0;  // file bytes after the header
    // The model being read (beginModel to finishModel): the group, owned by
    // the reader until finishModel, and its mesh's core. Positions are
    // appended to the core's position array as they are read and become
    // vertices (adoptVertices) before the first face; only the first
    // kTriangleStoreLimit triangles are kept (no mesh holds more), while
    // trianglesMade counts them all.
    GroupNode* model = nullptr;
    MeshCore* core = nullptr;
    static constexpr std::uint32_t kTriangleStoreLimit = 0x3FFFFFFF;

    // The at-most-10 reporting rule over the sink.
    MessageReporter reporter;
    ProgressReporter progress;

    // ---- steps (PlyHeader.cpp, PlyAsciiBody.cpp, PlyBinaryBody.cpp) -------
    bool parseElementLine(const char* text, const RefString& line);
    void parsePropertyLine(const char* text);
    bool finishHeader(ReaderInput& in);
    template <typename Real>
    bool readAsciiBody(ReaderInput& in);
    template <typename Real>
    bool readBinaryBody(ReaderInput& in);
    // Appends the triangles of a fan over indices[0..n); reports and drops
    // what is invalid. line: the message line.
    void addFan(const std::int32_t* indices, std::uint32_t n, std::uint32_t line);
    // Appends one checked triangle (indices below verticesRead, pairwise
    // different); false (noteOutOfMemory) when the mesh cannot take it.
    bool storeTriangle(std::int32_t a, std::int32_t b, std::int32_t c)
    {
        ++trianglesMade;
        if (trianglesMade > kTriangleStoreLimit)
            return true;
        if (batch_.capacity - batch_.count < 3 && !flushTriangles())
            return false;
        std::uint32_t* t = batch_.items + batch_.count;
        t[0] = std::uint32_t(a);
        t[1] = std::uint32_t(b);
        t[2] = std::uint32_t(c);
        batch_.count += 3;
        return true;
    }
    // Passes the batched triangles to the mesh; false (noteOutOfMemory)
    // when it cannot take them.
    bool flushTriangles();
    // Makes the positions read so far vertices of the mesh; false
    // (noteOutOfMemory) when memory runs out.
    template <typename Real>
    bool adoptVertices();
    // Room for the records of the vertex or face element that the body can
    // hold, at most its declared count, minBytes being the fewest bytes one
    // record takes (address space only: memory is taken as the data reaches
    // it). Best effort: the arrays still grow when this fails. reserveFaces
    // also makes the vertices read so far vertices of the mesh.
    template <typename Real>
    void reserveVertices(const PlyElement& e, std::uint32_t minBytes);
    template <typename Real>
    bool reserveFaces(const PlyElement& e, std::uint32_t minBytes);
    // The mesh's position array (of the reader's precision).
    template <typename Real>
    PooledArray<Triple<Real>>& positions();
    // Appends one vertex in the reader's precision. A coordinate that is not
    // a finite number there (inf, nan, or beyond the range of float) is bad
    // like one missing from an ascii line: it becomes 0, and the vertex,
    // when any coordinate was bad or `incomplete` is set, is reported once
    // (kPlyInvalidVertexCoordinates). False only when memory ran out.
    template <typename Real>
    bool appendVertex(const double xyz[3], bool incomplete = false);
    // The same rule for n vertices already stored at v (binary runs).
    template <typename Real>
    void mendVertices(Triple<Real>* v, std::uint32_t n);
    // The body ended after recordsRead whole records of element.
    void reportTruncated(const PlyElement& element, std::uint32_t recordsRead, std::uint32_t line);
    void reportStreamFailure(ReaderInput& in);

    bool outOfMemory = false;
    // Marks the import out of memory and reports it, once.
    void noteOutOfMemory(std::uint32_t line)
    {
        if (!outOfMemory)
            reporter.report(kPlyOutOfMemory, std::int32_t(line));
        outOfMemory = true;
    }

private:
    // Triangles (a, b, c) on their way to the mesh, kBatchTriangles at most.
    static constexpr std::uint32_t kBatchTriangles = 0x4000;
    PooledArray<std::uint32_t> batch_;
    std::uint8_t linksOpen_ = 0;  // the mesh's link scopes are open
    void closeLinks();
};

// The entry of the importer: reads meshes of the given precision; a value
// outside the enumeration returns null without opening the file.
SceneNode* readPlyFile(const char16_t* path, Precision precision, MessageSink* sink, ProgressRecord* progress);
