// The mesh engine: the one door through which the program works on meshes.
//
// An engine holds the meshes of the loaded model (it does not own them: the
// scene's mesh nodes do), one lock, weight and settings facade per mesh, the
// engine-wide options and the simplification hierarchy over all its meshes.
// It exists in two precisions with identical logic (model/Precision.h): an
// engine takes meshes of its own precision and refuses the others.
//
// Usage (every call with the Document's engine lock held):
//
//     MeshEngine* engine = createMeshEngine(doublePrecision ? Precision::Double : Precision::Single);
//     engine->setProgressRecord(&document.progress);
//     engine->setScene(&document.scene);        // collects "Models" meshes
//     engine->convertToVertexAttribs();         // prepare every mesh
//     VertexLockFacade* locks = engine->vertexLocks(0);
//     ...
//     delete engine;                            // meshes stay with the scene
//
// Prepared meshes. convertToVertexAttribs() prepares every mesh that is not
// yet prepared (see model/Preparation.h). A prepared mesh owns the vertex
// channel '#Dup' and has, from then on:
//   - exactly one corner fan per vertex (no extra fan lists);
//   - per-vertex '#N', '#UV', '#UV2' where the source had normals or texture
//     coordinates, and no indexed attributes;
//   - every seam (normal, texture, face-set, smoothing-group border) cut into
//     two open edges; the vertices on both sides are distinct copies that
//     share one position and are linked by '#Dup' into a circular list
//     (dup(x) = next copy; -1 or x itself = no ring);
//   - the vertex byte '#VFB' (VertexSeamFlags) on every vertex whose first
//     corner starts an open fan: 0x01 open boundary, 0x02 normal seam, 0x04
//     texture seam, 0x08 face-set border, 0x10 / 0x20 smoothing borders
//     (0x01 never together with another bit);
//   - no '#B' channel (the boundary pass rebuilds it from '#VFB').
// The simplifier treats a ring as one vertex.
//
// Failure is reported by results only (false, null, 0); nothing throws.
#pragma once

#include <cstdint>

#include "engine/EngineSettings.h"
#include "engine/VertexLocks.h"
#include "engine/VertexWeights.h"
#include "model/EdgeCounts.h"
#include "model/Precision.h"

class MeshBase;
class Scene;
class ProgressRecord;
class ViewCallback;
class SimplificationHierarchy;
struct AttributeJoinLimits;

class MeshEngine {
public:
    virtual ~MeshEngine() = default;
    virtual Precision precision() const = 0;

    // ---- meshes -------------------------------------------------------------
    // A mesh is refused when its precision is not precision() or it already
    // belongs to an engine (its engineIndex is not -1). A mesh that leaves
    // the engine (removeLastMesh, clear, setScene, destruction) gets
    // engineIndex -1 again.
    virtual bool addMesh(MeshBase* mesh) = 0;
    virtual bool removeLastMesh() = 0;  // false when empty
    // Takes every mesh under the scene's "Models" group (the meshes it held
    // before are let go first, so a second model keeps the first one's
    // meshes), then updates the model radius and binds the facades.
    virtual void setScene(Scene* scene) = 0;
    // Lets every mesh go and empties the hierarchy.
    virtual void clear() = 0;
    virtual bool isEmpty() const = 0;
    virtual std::uint32_t meshCount() const = 0;
    virtual std::uint32_t faceCount() const = 0;    // sum of live faces
    virtual std::uint32_t vertexCount() const = 0;  // sum
    virtual MeshBase* mesh(std::uint32_t i) = 0;    // null when i >= count
    // Scales every mesh (unit change) and brings the model radius up to date.
    virtual void scaleMeshes(double factor) = 0;
    // The largest mesh sphere radius (the unit of percent tolerances);
    // spheres not yet computed are computed first.
    virtual void updateModelRadius() = 0;

    // ---- preparation (model/Preparation.h) ----------------------------------
    // Prepares every mesh that is not prepared yet.
    virtual void convertToVertexAttribs() = 0;
    // The same for the hierarchy build, which the user may abort: its steps
    // are abortable, and a request stops it before the next mesh, or before
    // the current one is cut, with the progress record marked aborted. Every
    // mesh is then prepared or as it was; simplify() builds nothing.
    virtual void prepareForBuild() = 0;
    // Turns prepared meshes back into indexed attributes; cutAll cuts every
    // vertex apart first.
    virtual void convertToRawAtVertexAttribs(bool cutAll) = 0;
    virtual bool allMeshesPrepared() const = 0;  // true with no meshes

    // ---- simplification -------------------------------------------------------
    // Builds the hierarchy over every mesh that is not locked and moves it
    // back to the face count shown before.
    virtual void simplify() = 0;
    // A one-shot simplification, for a caller that wants the model at one
    // face count and no hierarchy to move along (the command-line driver):
    // the model ends exactly where simplify() and a move to the same face
    // count would take it (the first step at or below the target), but the
    // reduction stops there when one mesh is simplified, and no mesh walks
    // back to full detail or saves levels for later moves. The hierarchy
    // stays usable for moves, slower ones. `percent` >= 0 takes that share
    // of the faces of the meshes simplified as the target; otherwise `faces`.
    struct FaceTarget {
        std::uint32_t faces = 0;
        double percent = -1.0;
    };
    virtual void simplifyTo(const FaceTarget& target) = 0;
    // Made on first use; null only when memory runs out.
    virtual SimplificationHierarchy* hierarchy() = 0;
    virtual EngineSettings* settings() = 0;
    // Facades of mesh i, null when i >= meshCount().
    virtual MeshSimplifySettings* meshSettings(std::uint32_t i) = 0;
    virtual VertexLockFacade* vertexLocks(std::uint32_t i) = 0;
    virtual VertexWeightFacade* vertexWeights(std::uint32_t i) = 0;
    virtual std::uint32_t lockedVertexCount() = 0;  // sum over the meshes

    // ---- joins and repair -------------------------------------------------------
    // Tolerances are in model units, or in percent of the model radius when
    // percent is set; angles in degrees. Each returns what it counted or
    // changed over all meshes, 0 when nothing was to do.
    //
    // Vertices that a join would merge (repair/JoinableVertices.h).
    virtual std::uint32_t findJoinableVertices(float tol, bool percent, float angle) = 0;
    // Welds coincident vertices, then joins their normals and texture
    // coordinates within limits (null: positions only).
    virtual std::uint32_t joinVerticesAndAttributes(float tol, bool percent, const AttributeJoinLimits* limits) = 0;
    // Welds vertices within tol whose normals agree within angle.
    virtual std::uint32_t joinCoincidentVertices(float tol, bool percent, float angle) = 0;
    // Joins per-corner normals within angle / texture coordinates within
    // distance around each vertex (repair/JoinAttributes.h).
    virtual std::uint32_t joinMeshNormals(float angle) = 0;
    virtual std::uint32_t joinMeshUVs(float distance) = 0;
    // The three joins above stop on the progress record's abort request
    // (the record is then marked aborted): the meshes before the one it
    // reached are joined, that one is left as repair/Weld.h or
    // JoinAttributes.h says, and the meshes after it are not touched.
    // Splits open edges at the boundary vertices lying on them; the number of
    // splits (repair/TJunctions.h).
    virtual std::uint32_t fixTJunctions(float tol) = 0;
    // Links coincident vertices into '#Dup' rings instead of merging them
    // (repair/LinkCoincident.h).
    virtual std::uint32_t linkVertexDuplicates(float tol, bool percent, float angle) = 0;
    // Edge statistics and the watertightness test, summed over the meshes
    // (model/EdgeCounts.h).
    virtual EdgeStatistics analyzeBoundaryEdges() = 0;
    virtual OpenEdgeClasses analyzeWatertightness() = 0;

    // ---- boundary flags '#B' and edge class lists (model/BoundaryFlags.h) ----
    // Computes '#B' of every mesh whose flags are not current (every mesh
    // with force). True when at least one mesh needed the pass.
    virtual bool constructBoundaries(bool force) = 0;
    virtual void discardBoundaries() = 0;
    // Entries of the edge class lists of the last filterBoundaries, summed.
    virtual std::uint32_t classifiedEdgeCount() = 0;
    // Rebuilds every mesh's edge class lists for a mask of '#B' bits; the
    // number of entries.
    virtual std::uint32_t filterBoundaries(std::uint8_t mask) = 0;
    virtual void collectUsedVertices() = 0;
    // Whether folds in texture space count as texture seams (true in a new
    // engine). Changing it clears every mesh's derived-data flags.
    virtual bool uvFoldSeams() const = 0;
    virtual void setUVFoldSeams(bool on) = 0;

    // ---- discards: each returns the number of meshes changed -------------------
    virtual std::uint32_t discardNormals() = 0;
    virtual std::uint32_t discardUVs() = 0;
    virtual std::uint32_t discardSmoothingGroups() = 0;

    // ---- normals and curvature ----------------------------------------------------
    // Vertex normals of every mesh, from face normals when useFaceNormals.
    virtual void computeNormals(bool useFaceNormals) = 0;
    virtual void computeFaceNormals() = 0;
    virtual bool hasFaceNormals() const = 0;  // any mesh
    virtual void discardDerivedNormals() = 0;
    // Per-vertex curvature channels (repair/Curvature.h); logistic maps the
    // values into (0, 1).
    virtual void computeMeanCurvature(bool logistic) = 0;
    virtual void computeGaussianCurvature(bool logistic) = 0;
    virtual void computeVertexRingValue() = 0;
    // Per-mesh results: false / null for a meshIndex not below meshCount()
    // or a channel that is not current.
    virtual bool hasGaussianCurvature(std::uint32_t meshIndex) = 0;
    virtual bool hasMeanCurvature(std::uint32_t meshIndex) = 0;
    virtual const float* meanCurvature(std::uint32_t meshIndex) = 0;
    virtual const float* gaussianCurvature(std::uint32_t meshIndex) = 0;
    virtual const float* vertexRingValues(std::uint32_t meshIndex) = 0;

    // ---- face order for the writers (repair/FaceSequencing.h) -----------------------
    // Links the faces of every mesh into sequences of edge-sharing faces
    // ('#Str'), without reordering them.
    virtual void buildStripsFromConnectivity() = 0;
    // Orders the faces of every mesh ('#FcO'): whole sequences one after
    // another with strips, else entering cycles on the way. Always true.
    virtual bool orderFaces(bool strips) = 0;

    // Not owned; may be null. Every mesh the engine holds reports through the
    // same record. The view callback is stored, never called.
    virtual void setProgressRecord(ProgressRecord* record) = 0;
    virtual void setViewCallback(ViewCallback* callback) = 0;
};

// An empty engine for meshes of the given precision; null for a value outside
// the enumeration or when memory runs out. The engine comes from the general
// heap: destroy it with delete.
MeshEngine* createMeshEngine(Precision precision);
