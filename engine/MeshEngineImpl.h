// The engine object behind the MeshEngine interface, one template for both
// precisions (Real = float or double).
//
// The members are defined in three files: MeshEngine.cpp (meshes,
// preparation, facades, boundaries, discards, normals), EngineRepair.cpp
// (joins, repair, analysis, curvature, face order: each runs a pass of
// repair/ or model/ on every core) and SimplifyEntry.cpp (the hierarchy).
// Its state is public so that the model-wide hierarchy (engine/Hierarchy.h)
// can work on the engine's meshes, facades and options. Invariants: the
// three facade arrays hold one entry per mesh, in mesh order, each bound to
// that mesh's core; mesh i has engineIndex i; every mesh has the engine's
// precision.
#pragma once

#include <cstdint>

#include "engine/EngineSettingsImpl.h"
#include "engine/MeshEngine.h"
#include "engine/VertexLocksImpl.h"
#include "engine/VertexWeightsImpl.h"
#include "model/Mesh.h"

template <typename Real>
class MeshEngineImpl final : public MeshEngine {
public:
    using MeshType = Mesh<Real>;
    using Core = MeshCoreT<Real>;
    static constexpr Precision kPrecision = precisionOf<Real>;

    MeshEngineImpl() = default;
    ~MeshEngineImpl() override;
    MeshEngineImpl(const MeshEngineImpl&) = delete;
    MeshEngineImpl& operator=(const MeshEngineImpl&) = delete;

    Precision precision() const override { return kPrecision; }
    bool addMesh(MeshBase* mesh) override;
    bool removeLastMesh() override;
    void setScene(Scene* scene) override;
    void clear() override;
    bool isEmpty() const override { return meshes.count == 0; }
    std::uint32_t meshCount() const override { return meshes.count; }
    std::uint32_t faceCount() const override;
    std::uint32_t vertexCount() const override;
    void convertToVertexAttribs() override;
    void prepareForBuild() override;
    void convertToRawAtVertexAttribs(bool cutAll) override;
    void updateModelRadius() override;
    void simplify() override;
    void simplifyTo(const FaceTarget& target) override;
    SimplificationHierarchy* hierarchy() override;
    MeshSimplifySettings* meshSettings(std::uint32_t i) override;
    EngineSettings* settings() override { return &settingsPart; }
    bool allMeshesPrepared() const override;
    void scaleMeshes(double factor) override;
    MeshBase* mesh(std::uint32_t i) override { return i < meshes.count ? meshes.items[i] : nullptr; }
    VertexLockFacade* vertexLocks(std::uint32_t i) override;
    std::uint32_t lockedVertexCount() override;
    VertexWeightFacade* vertexWeights(std::uint32_t i) override;
    std::uint32_t findJoinableVertices(float tol, bool percent, float angle) override;
    std::uint32_t joinVerticesAndAttributes(float tol, bool percent, const AttributeJoinLimits* limits) override;
    std::uint32_t joinCoincidentVertices(float tol, bool percent, float angle) override;
    std::uint32_t joinMeshNormals(float angle) override;
    std::uint32_t joinMeshUVs(float distance) override;
    std::uint32_t fixTJunctions(float tol) override;
    std::uint32_t linkVertexDuplicates(float tol, bool percent, float angle) override;
    EdgeStatistics analyzeBoundaryEdges() override;
    OpenEdgeClasses analyzeWatertightness() override;
    bool constructBoundaries(bool force) override;
    void discardBoundaries() override;
    std::uint32_t classifiedEdgeCount() override;
    std::uint32_t filterBoundaries(std::uint8_t mask) override;
    void collectUsedVertices() override;
    bool uvFoldSeams() const override { return uvFoldSeamsOption; }
    void setUVFoldSeams(bool on) override;
    std::uint32_t discardNormals() override;
    std::uint32_t discardUVs() override;
    std::uint32_t discardSmoothingGroups() override;
    void computeNormals(bool useFaceNormals) override;
    void computeMeanCurvature(bool logistic) override;
    void computeGaussianCurvature(bool logistic) override;
    void computeVertexRingValue() override;
    bool hasGaussianCurvature(std::uint32_t meshIndex) override;
    bool hasMeanCurvature(std::uint32_t meshIndex) override;
    const float* meanCurvature(std::uint32_t meshIndex) override;
    const float* gaussianCurvature(std::uint32_t meshIndex) override;
    const float* vertexRingValues(std::uint32_t meshIndex) override;
    bool hasFaceNormals() const override;
    void computeFaceNormals() override;
    void discardDerivedNormals() override;
    void buildStripsFromConnectivity() override;
    bool orderFaces(bool strips) override;
    void setProgressRecord(ProgressRecord* record) override;
    void setViewCallback(ViewCallback* callback) override { viewCallback = callback; }

    Core& core(std::uint32_t i) { return meshes.items[i]->core; }
    const Core& core(std::uint32_t i) const { return meshes.items[i]->core; }
    // Options of the whole model (keep boundaries, fold-over tests, error
    // bound, automatic normal update).
    EngineOptions& options() { return settingsPart.options; }

    PooledArray<MeshType*> meshes;       // not owned; engine order
    ProgressRecord* progress = nullptr;  // not owned, may be null
    float modelRadius = 0.0f;            // largest mesh sphere radius
    EngineSettingsImpl settingsPart;
    // The model-wide hierarchy (engine/Hierarchy.h), made on first use;
    // owned.
    SimplificationHierarchy* hierarchyPart = nullptr;
    PooledArray<VertexLockFacadeImpl*> lockFacades;
    PooledArray<VertexWeightFacadeImpl> weightFacades;
    PooledArray<MeshSimplifySettingsImpl> settingsFacades;
    bool uvFoldSeamsOption = true;         // UV folds count as texture seams
    ViewCallback* viewCallback = nullptr;  // stored, never called

private:
    // A tolerance in model units: percent tolerances scale by modelRadius.
    float absoluteTolerance(float tol, bool percent) const;
    // After a join of mesh i: its lock bytes and weights follow the welded
    // vertices, then '#JVD' goes.
    void mergeLockAndWeightsAfterJoin(std::uint32_t i);
    bool joinAborted() const;
    std::uint32_t weldMeshes(float tol, bool percent, float angle, const AttributeJoinLimits* limits);
    bool appendFacades(MeshType* mesh);
    void destroyFacades();
    void releaseMeshes();
};

extern template class MeshEngineImpl<float>;
extern template class MeshEngineImpl<double>;
