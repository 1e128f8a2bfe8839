// The parts of the OBJ exporter that its source files share: the record of
// one export (ObjFileWriter), the writer of one mesh node (ObjMeshWriter)
// and the line helpers that keep names from breaking the line structure.
//
// One export runs on one thread (the export task's, under the engine lock);
// nothing here locks.
#pragma once

#include "formats/ExportSelection.h"
#include "formats/WorldPlacement.h"
#include "formats/obj/ObjWriter.h"
#include "model/AttributeRegistry.h"
#include "model/Mesh.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "runtime/PooledArray.h"
#include "runtime/ProgressRecord.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class AsyncFileWriter;
class MeshBase;
class MeshCore;
class MeshNode;
class MessageSink;
class SceneNode;

// The record of one export, passed to every step.
struct ObjFileWriter {
    ObjExportOptions options;
    ExportSelection selection;
    MessageSink* sink = nullptr;  // may be null
    ProgressReporter progress;
    // The numbers the next written vertex, texture coordinate and normal get
    // (1-based, continuing across the meshes of the file).
    std::uint32_t nextVertex = 1;
    std::uint32_t nextTexCoord = 1;
    std::uint32_t nextNormal = 1;
    // The smoothing group a reader of the file has in effect after the last
    // "s" line written (a reader starts with 0, and the state carries over
    // from one mesh to the next).
    std::uint32_t smoothingGroup = 0;
    // The output path up to and including its last separator (or empty),
    // and the file name without its extension.
    WideRefString directory;
    WideRefString baseName;
    // Libraries written in full for this export, waiting to replace their
    // files until the OBJ file is complete too (MtlWriter.h). Owned; those
    // still here when the record ends are discarded.
    struct PendingLibrary {
        AsyncFileWriter* file = nullptr;
        WideRefString path;
    };
    PooledArray<PendingLibrary> pendingLibraries;

    ObjFileWriter() = default;
    ObjFileWriter(const ObjFileWriter&) = delete;
    ObjFileWriter& operator=(const ObjFileWriter&) = delete;
    ~ObjFileWriter();
};

// Names and paths go into lines byte for byte, except the bytes that end a
// line for an OBJ or MTL reader (LF, CR, NUL, 0xFF): each becomes '_', so a
// name can never start a statement of its own.
void putLineText(AsyncFileWriter& file, const RefString& text);
// keyword (with its trailing blank), the text as putLineText writes it, CR LF.
void putTextLine(AsyncFileWriter& file, const char* keyword, const RefString& text);
// Whether putLineText would write the text unchanged.
bool isLineSafe(const RefString& text);

// Writes the mesh node's part of the file: "v", "vn", "vt" lines, then the
// face-set "g" / "usemtl" lines, "s" and "f" lines.
//
//   ObjMeshWriter* m = createObjMeshWriter(w, node);     // null: no memory
//   if (m->analyze()) { m->firstVertexNumber = ...; m->write(file); }
//   ... m->verticesWritten ...; delete m;
class DuplicateRingIndex;

class ObjMeshWriter {
    QV_POOLED_OBJECT(ObjMeshWriter)
public:
    ObjMeshWriter(ObjFileWriter& fileWriter, MeshNode& node);
    ~ObjMeshWriter();
    ObjMeshWriter(const ObjMeshWriter&) = delete;
    ObjMeshWriter& operator=(const ObjMeshWriter&) = delete;

    // Marks what the selection exports. False when nothing of the node is
    // written (the node is then left out) or memory ran out (outOfMemory).
    bool analyze();
    // The node's lines. False only when memory ran out.
    bool write(AsyncFileWriter& file);
    MeshNode& meshNode() const { return node_; }

    std::uint32_t firstVertexNumber = 1;
    std::uint32_t firstTexCoordNumber = 1;
    std::uint32_t firstNormalNumber = 1;
    std::uint32_t verticesWritten = 0;
    std::uint32_t texCoordsWritten = 0;
    std::uint32_t normalsWritten = 0;
    bool outOfMemory = false;

private:
    // A range of faces: the whole mesh (set -1) or one face set.
    struct Range {
        std::int32_t set;
    };

    // Selection (ObjWriterMesh.cpp).
    void markRange(Range r);
    bool texCoordsWanted(Range r) const;
    bool normalsReferenced(Range r) const;
    bool hasVertexNormals() const;

    // Elements (ObjWriterMesh.cpp).
    bool vertexSkipped(std::uint32_t v) const;
    bool writeVertices(AsyncFileWriter& file);
    bool classRings(DuplicateRingIndex& rings, PooledArray<std::int32_t>& ringNumbers, std::uint32_t last) const;
    bool writeNormals(AsyncFileWriter& file);
    bool writeTexCoords(AsyncFileWriter& file);
    bool numberPerVertex(AsyncFileWriter& file, PooledArray<std::int32_t>& numbers, std::uint32_t first,
                         std::uint32_t& written, bool forUVs);
    void position(std::uint32_t v, double out[3]) const;
    void vertexNormal(std::uint32_t v, float out[3]) const;
    void putNormal(AsyncFileWriter& file, const float n[3]) const;

    // Faces (ObjWriterFaces.cpp).
    bool buildFaceSequence();
    bool writeFaces(AsyncFileWriter& file);
    void writeFaceRange(AsyncFileWriter& file, Range r);
    void beginStep(std::uint32_t tag, const char* text, std::uint32_t maximum);
    void countProgress();

    ObjFileWriter& w_;
    MeshNode& node_;
    MeshBase& mesh_;
    MeshCore& core_;
    std::uint32_t progressCounter_ = 0;

    PooledArray<std::int32_t> vertexNumbers_;
    PooledArray<std::int32_t> normalNumbers_;
    PooledArray<std::int32_t> texCoordNumbers_;
    // Empty: every element counts as used.
    PooledBitArray usedVertices_;
    PooledBitArray usedNormals_;
    PooledBitArray usedTexCoords_;

    AttributeObjectHandle faceOrder_;
    // The faces in output order: each face set's faces together (in the
    // FaceOrder's relative order when there is a usable one, else in slot
    // order); setStart_[s] .. setStart_[s + 1] are face set s's positions.
    PooledArray<std::uint32_t> sequence_;
    PooledArray<std::uint32_t> setStart_;

    // Positions by the world matrix (with the projective divide), normals
    // by its inverse transpose, renormalised.
    WorldPlacement placement_;
};

ObjMeshWriter* createObjMeshWriter(ObjFileWriter& fileWriter, MeshNode& node);
