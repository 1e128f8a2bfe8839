// The STL reader: ascii and binary STL files into one welded triangle mesh.
//
//   SceneNode* model = importStlFile(path, Precision::Single, sink, progress);
//
// The result is a new group named after the file holding one MeshNode whose
// mesh has one vertex per distinct corner position (VertexOctree.h) and one
// face per usable facet, in file order; null on failure, with the reasons
// reported through the sink (StlMessage, at most 10 reports per index).
//
// Ascii or binary. A file whose first non-blank bytes (after an optional
// UTF-8 byte-order mark) are "solid", in any letter case, is read as ascii;
// when that yields no facet it is read again as binary (binary headers often
// begin with "solid"). Keywords inside an ascii file are matched in any
// letter case too. Solid names are compared byte for byte, without their
// trailing blanks; further solids join the same mesh.
//
// Binary layout (all little-endian): 80 header bytes, the facet count (u32),
// then per facet a normal (3 x float32, ignored), three corners (9 x
// float32) and an attribute word (u16, ignored). The count is checked against
// the file: bytes after the counted facets are ignored, a file that ends
// before them gives StlTruncated with the facets it holds, and a count of 0
// before facet data (left unset by some writers) reads the whole records
// that follow.
//
// Facets whose corners are not finite numbers are dropped (StlBadCoordinates)
// before welding; facets with two corners at one position are dropped when
// the mesh is built (StlDegenerateFacet), their corners stay as vertices.
//
// Abort: every step reads the progress record's abort request at its
// progress points (marking itself abortable); a request found there ends
// the read with no model and no message, and the record marked aborted.
#pragma once

#include "formats/MessageSink.h"
#include "formats/ReaderInput.h"
#include "formats/stl/VertexOctree.h"
#include "model/Precision.h"
#include "runtime/PooledArray.h"
#include "runtime/ProgressRecord.h"
#include "runtime/RefString.h"

#include <cstdint>

class GroupNode;
class SceneNode;

// Message table of the STL importer (indices are part of the message ids).
enum StlMessage : std::uint16_t {
    StlCannotOpen = 0,         // "cannot open input file: %1"
    StlNoFacets = 1,           // "no facets detected"
    StlInvalidFile = 2,        // "invalid STL file"
    StlMultipleSolids = 3,     // "multiple solids are not supported and have been merged"
    StlInvalidLine = 4,        // "invalid line"
    StlFacetExpected = 5,      // "facet statement is expected"
    StlInvalidNormal = 6,      // "invalid normal"
    StlOuterLoopExpected = 7,  // "outer loop statement is expected"
    StlVertexExpected = 8,     // "vertex statement is expected"
    StlInvalidVertex = 9,      // "invalid vertex"
    StlEndloopExpected = 10,   // "endloop statement is expected"
    StlEndfacetExpected = 11,  // "endfacet statement is expected"
    StlTruncated = 12,         // "the file ends after %1 facets" ("5 of its 1000")
    StlEndsolidName = 13,      // "endsolid token with a wrong name"
    StlTooManyFaces = 14,      // "the number of faces exceeded %1 (%2 found)"
    StlBadCoordinates = 15,    // "facet with coordinates that are not finite numbers, ignored"
    StlTryBinary = 16,         // "trying to read the file as a binary STL file"
    StlDegenerateFacet = 17,   // "face has identical vertex coordinates, ignored"
    StlMessageCount = 18,
};

// The text of a message index (index < StlMessageCount).
const char* stlMessageText(std::uint16_t index);

// Reads the file at the zero-terminated UTF-16 path into a mesh of the given
// precision; a value outside the enumeration returns null without opening
// the file. sink and progress may be null.
SceneNode* importStlFile(const char16_t* path, Precision precision, MessageSink* sink, ProgressRecord* progress);

struct StlFacet {
    float corner[3][3];
};

struct StlTriangle {
    std::uint32_t v[3];
};

// The state of one import. The steps are public for the tests; importStlFile
// runs them in order.
class StlReader {
public:
    StlReader(MessageSink* sink, ProgressRecord* progress);
    ~StlReader();
    StlReader(const StlReader&) = delete;
    StlReader& operator=(const StlReader&) = delete;

    // The whole read of one file in mesh precision Real (float or double).
    template <typename Real>
    SceneNode* readStlFile(const char16_t* path, bool forceBinary);

    // Bodies, from the bytes after "solid" (ascii) or after the 80 header
    // bytes (binary). False when the body is unusable (see the messages).
    bool readAscii(ReaderInput& in);
    bool readBinary(ReaderInput& in);
    // One ascii facet whose "facet" line is in line_ (first non-blank at
    // cursor). False when it had to stop early.
    bool parseFacet(ReaderInput& in, const char* cursor);

    // Welds the corners of all facets (last facet first) into the octree and
    // fills the triangle list in file order. False when memory ran out.
    bool analyzeFacets();
    // Adds the welded positions and the triangles to a new mesh under the
    // model group. False when the mesh cannot be made.
    template <typename Real>
    bool buildMesh();

    // Room for one more facet; null once the face limit is passed (the facet
    // is then only counted) or when memory ran out (failed is set).
    StlFacet* pushFacet();
    void popFacet();

    PooledArray<StlFacet> facets;
    // Facets accepted so far (also those past the face limit, not stored).
    std::uint32_t facetCount = 0;
    RefString solidName;
    VertexOctree octree;
    PooledArray<StlTriangle> triangles;
    GroupNode* group = nullptr;
    bool failed = false;
    // The read stopped on an abort request (failed is set too).
    bool aborted = false;
    MessageReporter reporter;
    ProgressReporter progress;

private:
    bool report(StlMessage index, std::int32_t line) { return reporter.report(index, line); }
    // At a progress point: whether an abort was requested; the read then
    // stops (failed and aborted set, the record marked aborted).
    bool abortNow();
    // beginTask with the reader's abortable step set up.
    void beginStep(const char* tag, const char* text, const char* format, std::uint32_t maximum);
    std::uint32_t lineNumber(const ReaderInput& in) const { return in.lineCount; }
    bool readFacetVertices(ReaderInput& in);
    void compareSolidName(const char* text, StlMessage index, std::int32_t line);

    RefString line_;
};
