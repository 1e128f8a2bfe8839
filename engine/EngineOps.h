// Engine passes that live outside the engine object.
//
// The main interface forwards these slots to the functions below, each
// implemented (with explicit instantiations for float and double) in the
// file of the pass that owns it. Until a pass is in the build, its
// placeholder in engine/Pending*.cpp answers failure: false, null or 0, and
// does nothing. The file that implements a group deletes that group's
// placeholder file.
#pragma once

#include <cstdint>

#include "engine/MeshEngineImpl.h"

namespace engineops {

// ---- hierarchy, simplification and normals (engine/PendingHierarchyOps.cpp)

// The engine's hierarchy object, made for the engine (null when none).
template <typename Real> SimplificationHierarchy* createHierarchy(MeshEngineImpl<Real>& engine);
// Empties the hierarchy (engine clear); nothing when it was never made.
template <typename Real> void resetHierarchy(MeshEngineImpl<Real>& engine);
// Destroys engine.hierarchyPart (engine destruction).
template <typename Real> void destroyHierarchy(MeshEngineImpl<Real>& engine);
// Main slot 13.
template <typename Real> void simplify(MeshEngineImpl<Real>& engine);
// Main slots 42 and 52.
template <typename Real> void computeNormals(MeshEngineImpl<Real>& engine, bool useFaceNormals);
template <typename Real> void computeFaceNormals(MeshEngineImpl<Real>& engine);
// VertexWeightFacade slot 9: face-set weights to vertex weights, once.
bool convertFaceSetWeights(MeshCore& core);

// ---- joins and welding (engine/PendingJoinOps.cpp) -------------------------

template <typename Real>
std::uint32_t findJoinableVertices(MeshEngineImpl<Real>& engine, float tol, bool percent, float angle);
template <typename Real>
std::uint32_t joinVerticesAndAttributes(MeshEngineImpl<Real>& engine, float tol, bool percent,
                                        const AttributeJoinLimits* limits);
template <typename Real>
std::uint32_t joinCoincidentVertices(MeshEngineImpl<Real>& engine, float tol, bool percent, float angle);
template <typename Real> std::uint32_t joinMeshNormals(MeshEngineImpl<Real>& engine, float angle);
template <typename Real> std::uint32_t joinMeshUVs(MeshEngineImpl<Real>& engine, float distance);
template <typename Real>
std::uint32_t linkVertexDuplicates(MeshEngineImpl<Real>& engine, float tol, bool percent, float angle);

// ---- analysis, T-junctions, curvature, face order (engine/PendingAnalysisOps.cpp)

template <typename Real> std::uint32_t fixTJunctions(MeshEngineImpl<Real>& engine, float tol);
template <typename Real> EdgeStatistics analyzeBoundaryEdges(MeshEngineImpl<Real>& engine);
template <typename Real> OpenEdgeClasses analyzeWatertightness(MeshEngineImpl<Real>& engine);
template <typename Real> void computeMeanCurvature(MeshEngineImpl<Real>& engine, bool logistic);
template <typename Real> void computeGaussianCurvature(MeshEngineImpl<Real>& engine, bool logistic);
template <typename Real> void computeVertexRingValue(MeshEngineImpl<Real>& engine);
// meshIndex is below the engine's mesh count (checked by the engine).
template <typename Real> bool hasGaussianCurvature(MeshEngineImpl<Real>& engine, std::uint32_t meshIndex);
template <typename Real> bool hasMeanCurvature(MeshEngineImpl<Real>& engine, std::uint32_t meshIndex);
template <typename Real> const float* meanCurvature(MeshEngineImpl<Real>& engine, std::uint32_t meshIndex);
template <typename Real> const float* gaussianCurvature(MeshEngineImpl<Real>& engine, std::uint32_t meshIndex);
template <typename Real> const float* vertexRingValues(MeshEngineImpl<Real>& engine, std::uint32_t meshIndex);
template <typename Real> void buildStripsFromConnectivity(MeshEngineImpl<Real>& engine);
template <typename Real> bool orderFaces(MeshEngineImpl<Real>& engine, bool strips);

}  // namespace engineops
