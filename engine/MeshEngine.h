// The mesh engine: the one door through which the program works on meshes.
//
// An engine holds the meshes of the loaded model (it does not own them: the
// scene's mesh nodes do), one lock, weight and settings facade per mesh, the
// engine-wide options and the simplification hierarchy over all its meshes.
// It exists in two precisions with identical logic: kind 5 takes
// single-precision meshes, kind 7 double-precision meshes; an engine refuses
// meshes of the other kind.
//
// Usage (every call with the Document's engine lock held):
//
//     MeshEngine* engine = createMeshEngine(1, 1, doublePrecision ? 1 : 0);
//     engine->setProgressRecord(&document.progress);
//     engine->setScene(&document.scene);        // collects "Models" meshes
//     engine->convertToVertexAttribs();         // prepare every mesh
//     VertexLockFacade* locks = engine->vertexLocks(0);
//     ...
//     delete engine;                            // meshes stay with the scene
//
// Prepared meshes. convertToVertexAttribs() prepares every mesh that is not
// yet prepared (see engine/Preparation.h). A prepared mesh owns the vertex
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
// Operations that belong to passes not yet present in the build report
// failure (false / null / 0) rather than pretend to work.
#pragma once

#include <cstdint>

#include "engine/EngineSettings.h"
#include "engine/VertexLocks.h"
#include "engine/VertexWeights.h"

class MeshBase;
class Scene;
class ProgressRecord;
class ViewCallback;
class SimplificationHierarchy;
struct AttributeJoinLimits;

// Main interface. The declaration order is the slot order and must not
// change: other subsystems call through this table.
class MeshEngine {
public:
    virtual ~MeshEngine() = default;                                        // 0
    virtual std::uint32_t precisionKind() const = 0;                        // 1: 5 or 7

    // Mesh list. A mesh is refused when its kind is not precisionKind() or it
    // already belongs to an engine (its engineIndex is not -1). A mesh that
    // leaves the engine (removeLastMesh, clear, setScene, destruction) gets
    // engineIndex -1 again.
    virtual bool addMesh(MeshBase* mesh) = 0;                               // 2
    virtual bool removeLastMesh() = 0;                                      // 3: false when empty
    // Takes every mesh under the scene's "Models" group (the meshes it held
    // before are let go first, so a second model keeps the first one's
    // meshes), then updates the model radius and binds the facades.
    virtual void setScene(Scene* scene) = 0;                                // 4
    virtual void clear() = 0;                                               // 5
    virtual bool isEmpty() const = 0;                                       // 6
    virtual std::uint32_t meshCount() const = 0;                            // 7
    virtual std::uint32_t faceCount() const = 0;                            // 8: sum of live faces
    virtual std::uint32_t vertexCount() const = 0;                          // 9: sum

    // Preparation (engine/Preparation.h).
    virtual void convertToVertexAttribs() = 0;                              // 10
    virtual void convertToRawAtVertexAttribs(bool cutAll) = 0;              // 11
    // modelRadius := the largest mesh sphere radius; spheres not yet computed
    // are computed first.
    virtual void updateModelRadius() = 0;                                   // 12

    virtual void simplify() = 0;                                            // 13
    virtual SimplificationHierarchy* hierarchy() = 0;                       // 14: null until built in
    virtual MeshSimplifySettings* meshSettings(std::uint32_t i) = 0;        // 15: null when i >= count
    virtual EngineSettings* settings() = 0;                                 // 16
    virtual bool allMeshesPrepared() const = 0;                             // 17: true with no meshes
    // Scales every mesh (unit change) and brings the model radius up to date.
    virtual void scaleMeshes(double factor) = 0;                            // 18
    virtual MeshBase* mesh(std::uint32_t i) = 0;                            // 19: null when i >= count
    virtual VertexLockFacade* vertexLocks(std::uint32_t i) = 0;             // 20
    virtual std::uint32_t lockedVertexCount() = 0;                          // 21
    virtual VertexWeightFacade* vertexWeights(std::uint32_t i) = 0;         // 22

    // Joins and repair (tolerances in model units, or percent of the model
    // radius when percent is set; angles in degrees).
    virtual std::uint32_t findJoinableVertices(float tol, bool percent, float angle) = 0;  // 23
    virtual std::uint32_t joinVerticesAndAttributes(float tol, bool percent,
                                                    const AttributeJoinLimits* limits) = 0; // 24
    virtual std::uint32_t joinCoincidentVertices(float tol, bool percent, float angle) = 0; // 25
    virtual std::uint32_t joinMeshNormals(float angle) = 0;                 // 26
    virtual std::uint32_t joinMeshUVs(float distance) = 0;                  // 27
    virtual std::uint32_t fixTJunctions(float tol) = 0;                     // 28
    virtual std::uint32_t linkVertexDuplicates(float tol, bool percent, float angle) = 0;  // 29
    virtual void analyzeBoundaryEdges(std::uint32_t& edges, std::uint32_t& normalSeams,
                                      std::uint32_t& textureSeams,
                                      std::uint32_t& smoothingBoundaries,
                                      std::uint32_t& openEdges) = 0;        // 30
    virtual void analyzeWatertightness(std::uint32_t& surfaceBoundaries,
                                       std::uint32_t& surfaceIntersections) = 0;  // 31

    // Boundary flags '#B' and edge class lists (engine/BoundaryFlags.h).
    // True when at least one mesh needed the pass.
    virtual bool constructBoundaries(bool force) = 0;                       // 32
    virtual void discardBoundaries() = 0;                                   // 33
    virtual std::uint32_t classifiedEdgeCount() = 0;                        // 34
    virtual std::uint32_t filterBoundaries(std::uint8_t mask) = 0;          // 35
    virtual void collectUsedVertices() = 0;                                 // 36
    virtual bool uvFoldSeams() const = 0;                                   // 37
    // Changing it clears every mesh's derived-data flags.
    virtual void setUVFoldSeams(bool on) = 0;                               // 38
    virtual std::uint32_t discardNormals() = 0;                             // 39: meshes changed
    virtual std::uint32_t discardUVs() = 0;                                 // 40
    virtual std::uint32_t discardSmoothingGroups() = 0;                     // 41

    // Normals and curvature. meshIndex points at an index below meshCount().
    virtual void computeNormals(bool useFaceNormals) = 0;                   // 42
    virtual void computeMeanCurvature(bool logistic) = 0;                   // 43
    virtual void computeGaussianCurvature(bool logistic) = 0;               // 44
    virtual void computeVertexRingValue() = 0;                              // 45
    virtual bool hasGaussianCurvature(const std::uint32_t* meshIndex) = 0;  // 46
    virtual bool hasMeanCurvature(const std::uint32_t* meshIndex) = 0;      // 47
    virtual const float* meanCurvature(const std::uint32_t* meshIndex) = 0; // 48
    virtual const float* gaussianCurvature(const std::uint32_t* meshIndex) = 0;  // 49
    virtual const float* vertexRingValues(const std::uint32_t* meshIndex) = 0;   // 50
    virtual bool hasFaceNormals() const = 0;                                // 51
    virtual void computeFaceNormals() = 0;                                  // 52
    virtual void discardDerivedNormals() = 0;                               // 53

    // Face order for the writers.
    virtual void buildStripsFromConnectivity() = 0;                         // 54
    virtual bool orderFaces(bool strips) = 0;                               // 55

    // Not owned; may be null. Every mesh the engine holds reports through the
    // same record. The view callback is stored, never called.
    virtual void setProgressRecord(ProgressRecord* record) = 0;             // 56
    virtual void setViewCallback(ViewCallback* callback) = 0;               // 57
};

// kind = b + 4a + 2c: the Document passes (1, 1, doublePrecision). Kind 5
// gives a single-precision engine, 7 a double-precision one, anything else
// null. The engine comes from the general heap: destroy it with delete.
MeshEngine* createMeshEngine(std::uint8_t a, std::uint8_t b, std::uint8_t c);
