// The OBJ reader: the state of one OBJ import and the records it fills.
//
// An import runs in two stages over one ObjReader:
//   1. parsing (ObjParser.cpp, readObjFile) reads the file once into plain
//      lists: every position, normal and texture coordinate in file order,
//      and the faces, already split into triangles, sorted into a tree of
//      records by the `g`/`o`, `usemtl` and `s` statements before them;
//   2. mesh building (ObjMeshBuilder.cpp and ObjFaceSets.cpp) turns every
//      top-level record into one Mesh with its scene nodes.
//
// The three record levels:
//   ObjMeshRecord    one mesh is built from each. With splitByGroups off
//                    there is exactly one, unnamed; with it on, one per
//                    distinct g/o name.
//   ObjGroupRecord   a named part of a mesh (one per g/o name with
//                    splitByGroups off; one unnamed per mesh with it on).
//   ObjFaceSetRecord the triangles of one group that use one material: the
//                    runs of the reader's triangle stream that hold them.
//
// The triangles of every face set go into one stream in file order (the
// reader's triangle lists, with their smoothing groups and attribute
// triples alongside), so that a group costs its records and its name, not
// chunks of its own; a face set lists the runs of consecutive stream
// positions that are its own.
//
// Indices stay 1-based in the records: vertex indices are positions in
// `positions` (1..vertexCount, the three of a triangle pairwise different);
// attribute indices are positions in `normals`, `uvs` or `uv2s`, or -1 for
// none. Names compare byte by byte (RefString equality).
//
// Everything here belongs to one import on one thread; nothing locks. Pool
// exhaustion while records are appended ends the import with no node
// (`failed`), never with a partial tree.
#pragma once

#include "formats/ChunkList.h"
#include "formats/MessageSink.h"
#include "formats/NameSet.h"
#include "formats/StringList.h"
#include "runtime/KeyTable.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <array>
#include <cstdint>

class GroupNode;
class Material;
class MaterialsNode;
class ProgressRecord;

// The option record of the OBJ import. One static instance lives in the OBJ
// importer (objImportOptions()); the reader reads it during each import.
struct ObjImportOptions {
    // One mesh for each distinct g/o name instead of one mesh with a group
    // for each name.
    bool splitByGroups = false;
    // With more than one mesh: nest the meshes in group nodes made from the
    // words of their names.
    bool buildHierarchy = true;

    static void setDefaults(ObjImportOptions& options)
    {
        options.splitByGroups = 0;
        options.buildHierarchy = 1;
    }
};

// The OBJ importer's message indexes (the table is in ObjImporter.cpp).
enum ObjMessage : std::uint16_t {
    kObjCannotOpen = 0,            // "cannot open input file: %1"
    kObjTextureIndices = 1,        // "non-consistent texture indices"
    kObjTextureIndicesInFace = 2,  // "... within a face"
    kObjNormalIndices = 3,         // "non-consistent normal indices"
    kObjNormalIndicesInFace = 4,   // "... within a face"
    kObjFewerThanThree = 5,        // "face has less than 3 vertices (ignored)"
    kObjInvalidVertexIndex = 6,
    kObjInvalidNormalIndex = 7,
    kObjInvalidTextureIndex = 8,
    kObjIdenticalVertices = 9,
    kObjTooManyTriangles = 11,  // %1 limit, %2 found
    kObjInvalidVertex = 14,
    kObjInvalidTextureVertex = 15,
    kObjInvalidNormal = 16,
    kObjInvalidGroup = 17,
    kObjInvalidSmoothingGroup = 18,
    kObjNoVertices = 20,
    kObjMessageCount = 21,
};

using IndexTriple = std::array<std::int32_t, 3>;

// Consecutive positions [start, start + count) of the triangle stream, all
// of one face set; next is the set's following run (an index in the
// reader's `runs`), or kNoObjRun.
struct ObjTriangleRun {
    std::uint32_t start;
    std::uint32_t count;
    std::uint32_t next;
};
constexpr std::uint32_t kNoObjRun = 0xFFFFFFFFu;

struct ObjFaceSetRecord {
    QV_POOLED_OBJECT(ObjFaceSetRecord)

    ObjFaceSetRecord* next = nullptr;
    ObjFaceSetRecord* prev = nullptr;

    RefString materialName;              // empty: no usemtl before these faces
    std::uint32_t firstRun = kNoObjRun;  // of its triangles, in file order
    std::uint32_t lastRun = kNoObjRun;
    std::uint32_t triangleCount = 0;
    std::int32_t faceSetIndex = -1;      // the mesh face set made from it
    std::uint8_t attributesDecided = 0;  // the set's first face was seen
    std::uint8_t hasUvs = 0;
    std::uint8_t hasUv2s = 0;
    std::uint8_t hasNormals = 0;
    std::uint8_t hasSmoothingGroups = 0;
};

struct ObjGroupRecord {
    QV_POOLED_OBJECT(ObjGroupRecord)

    ObjGroupRecord* next = nullptr;
    ObjGroupRecord* prev = nullptr;

    RefString name;                      // the g/o name with splitByGroups off, else empty
    std::uint32_t serial = 0xFFFFFFFFu;  // numbered by the reader once its face sets are looked up
    ObjFaceSetRecord* firstFaceSet = nullptr;
    ObjFaceSetRecord* lastFaceSet = nullptr;

    ~ObjGroupRecord();
    std::uint32_t faceSetCount() const;
};

struct ObjMeshRecord {
    QV_POOLED_OBJECT(ObjMeshRecord)

    ObjMeshRecord* next = nullptr;
    ObjMeshRecord* prev = nullptr;

    RefString name;        // the g/o name with splitByGroups on; the building stage may replace it
    RefString fullName;    // the same name, kept whole for the mesh
    StringList nameWords;  // filled by ObjReaderBase::analyseNames
    ObjGroupRecord* firstGroup = nullptr;
    ObjGroupRecord* lastGroup = nullptr;

    ~ObjMeshRecord();
    std::uint32_t groupCount() const;
};

// Record operations. Each append returns null when the record pool is
// exhausted (the list is then unchanged).
ObjFaceSetRecord* appendObjFaceSetRecord(ObjGroupRecord& group);
ObjGroupRecord* appendObjGroupRecord(ObjMeshRecord& meshRecord);
// Unlink and free one record (with everything it owns).
void destroyObjFaceSetRecord(ObjGroupRecord& group, ObjFaceSetRecord* faceSet);
void destroyObjGroupRecord(ObjMeshRecord& meshRecord, ObjGroupRecord* group);

// The precision-independent part of the reader.
class ObjReaderBase {
public:
    ObjReaderBase(const ObjImportOptions* options, MessageSink* sink, ProgressRecord* progress);
    ~ObjReaderBase();
    ObjReaderBase(const ObjReaderBase&) = delete;
    ObjReaderBase& operator=(const ObjReaderBase&) = delete;

    // Counts 0, records freed, current records null, smoothing group 0,
    // counters 0, flags 0, no nodes, empty material name; the element
    // lists and common arrays of normals and texture coordinates given back
    // (ObjReader::reset also gives back the positions).
    void resetBase();

    // Appends a mesh record at the end of meshRecords; null when the pool
    // is exhausted.
    ObjMeshRecord* appendObjMeshRecord();
    void destroyObjMeshRecord(ObjMeshRecord* record);
    void clearObjMeshRecords();
    std::uint32_t meshRecordCount() const;

    // Splits every record's name into words and sets sharedFirstWord (two
    // records share their first word) or else sharedLastWord (two share
    // their last word). Records without words take no part.
    void analyseNames();

    // Lookups by name while parsing, in constant time however many groups,
    // records or face sets a file makes (CAD exports have tens of thousands):
    // the group of that g/o name (splitByGroups off), the mesh record of that
    // name (splitByGroups on), the face set of a group by its material name.
    // Null when there is none. The name* operations give a record its name
    // and index it under it; false when memory ran out.
    ObjGroupRecord* findGroupByName(const RefString& name) const;
    bool nameGroup(ObjGroupRecord& group, const RefString& name);
    ObjMeshRecord* findMeshRecordByName(const RefString& name) const;
    bool nameMeshRecord(ObjMeshRecord& record, const RefString& name);
    ObjFaceSetRecord* findFaceSetByMaterial(ObjGroupRecord& group, const RefString& name);
    bool nameFaceSet(ObjGroupRecord& group, ObjFaceSetRecord& faceSet, const RefString& name);
    // Forgets the lookups above (before records are destroyed).
    void clearNameLookups();

    // The material of that name in the loaded libraries (the first library
    // in mtllib order, the first newmtl in it, or a placeholder made before
    // under "not found"), or null. remember() indexes a placeholder just
    // made; false when memory ran out. Any library loaded afterwards makes
    // the index be built anew.
    Material* findLoadedMaterial(const RefString& name);
    bool rememberMaterial(Material* material);
    void forgetLoadedMaterials();

    // Capped reporting (at most 10 reports per message index).
    void report(ObjMessage index, std::uint32_t line, std::int32_t kind = 0)
    {
        reporter.report(index, std::int32_t(line), kind);
    }

    // --- fields ------------------------------------------------------------
    std::uint32_t vertexCount = 0;
    std::uint32_t uvCount = 0;
    std::uint32_t uv2Count = 0;
    std::uint32_t normalCount = 0;

    ObjMeshRecord* firstMeshRecord = nullptr;
    ObjMeshRecord* lastMeshRecord = nullptr;
    ObjMeshRecord* currentMeshRecord = nullptr;
    ObjGroupRecord* currentGroup = nullptr;
    ObjFaceSetRecord* currentFaceSet = nullptr;

    std::int32_t smoothingGroup = 0;  // 0: off (a bit pattern of up to 32 bits)
    const ObjImportOptions* options;
    GroupNode* resultNode = nullptr;             // the model group, named after the file
    GroupNode* materialsNode = nullptr;          // "Materials" under resultNode, or null
    MaterialsNode* notFoundMaterials = nullptr;  // "not found" under "Materials", or null
    NameSet loadedLibraries;                     // UTF-8 paths of the libraries read by this import
    RefString materialName;                      // of the last usemtl
    std::uint8_t failed = 0;                     // the import yields no node
    MessageReporter reporter;
    std::uint8_t sharedFirstWord = 0;
    std::uint8_t sharedLastWord = 0;

    // The tokens of the `f` statement being parsed (0: the token gave none).
    PooledArray<std::int32_t> faceVertexIndices;
    PooledArray<std::int32_t> faceUvIndices;
    PooledArray<std::int32_t> faceUv2Indices;
    PooledArray<std::int32_t> faceNormalIndices;

    ProgressRecord* progress;

    // The triangle stream: every triangle of the file in file order, with
    // its smoothing group. The attribute triples run alongside once a face
    // set keeps that kind (from then on one per triangle; (-1, -1, -1) for
    // the triangles before and for those of sets without the kind).
    Index3ChunkList triangles;
    IntChunkList smoothingGroups;
    Index3ChunkList normalTriples;
    Index3ChunkList uvTriples;
    Index3ChunkList uv2Triples;
    std::uint32_t triangleTotal = 0;
    std::uint8_t keepsNormalTriples = 0;
    std::uint8_t keepsUvTriples = 0;
    std::uint8_t keepsUv2Triples = 0;
    PooledArray<ObjTriangleRun> runs;

    Float3ChunkList normals;
    Float2ChunkList uvs;
    Float2ChunkList uv2s;
    PooledArray<std::array<float, 3>> commonNormals;
    PooledArray<std::array<float, 2>> commonUvs;
    PooledArray<std::array<float, 2>> commonUv2s;

    // Set at the end of parsing: one mesh record is built from all data.
    std::uint8_t singleMesh = 0;

private:
    // An entry may be stale: its record took another name since. A lookup
    // checks the name of what it finds (names are unique among live
    // records of one kind, so a stale entry means none has the name).
    NameSet groupNames_;
    PooledArray<ObjGroupRecord*> groupsByName_;
    NameSet meshRecordNames_;
    PooledArray<ObjMeshRecord*> meshRecordsByName_;
    NameSet faceSetMaterials_;  // material names given to face sets
    KeyTable faceSetKeys_;      // group serial, material number -> faceSets_ index
    PooledArray<ObjFaceSetRecord*> faceSets_;
    std::uint32_t groupSerials_ = 0;
    NameSet materialNames_;  // parallel to materials_
    PooledArray<Material*> materials_;
    std::uint8_t materialsIndexed_ = 0;
};

// The reader of one precision: Real = float (meshes of kind 5) or double
// (kind 7). Only the positions differ.
template <typename Real>
class ObjReader final : public ObjReaderBase {
public:
    using Position = std::array<Real, 3>;
    using PositionList = ChunkList<Position, 41>;

    ObjReader(const ObjImportOptions* options, MessageSink* sink, ProgressRecord* progress)
        : ObjReaderBase(options, sink, progress)
    {}

    void reset()
    {
        resetBase();
        positions.clear();
        commonPositions.clear();
    }

    PositionList positions;
    PooledArray<Position> commonPositions;
};

// Loads the libraries named by one `mtllib` statement (ObjMaterialLibraries.cpp).
// directory: the OBJ file's directory, ending in '/' or '\', or empty;
// text: the statement from its first non-blank byte to the end of the line.
void loadMaterialLibraries(ObjReaderBase& reader, const char16_t* directory, const char* begin, const char* end);

// Mesh building (ObjMeshBuilder.cpp): one Mesh per record under resultNode.
// Sets `failed` when the import must yield no node.
template <typename Real>
void buildObjMeshes(ObjReader<Real>& reader);

// Parsing (ObjParser.cpp): the model group with one owner, or null.
template <typename Real>
GroupNode* readObjFile(ObjReader<Real>& reader, const char16_t* path);
