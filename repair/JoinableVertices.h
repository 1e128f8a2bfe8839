// Joinable-vertex analysis: which vertices of a mesh are to become one.
//
// Vertices within a distance tolerance of each other (VertexClusterer), not
// joined to each other by a short face edge, and optionally agreeing in
// normals and texture coordinates, end in disjoint rings stored in the
// mesh's registry object '#JVD'. Welding (repair/Weld.h) reuses the rings
// while the geometry has not changed since.
#pragma once

#include <cstdint>

#include "model/AttributeRegistry.h"
#include "model/MeshCore.h"

// Limits of the attribute test: normals within `angle` degrees, texture
// coordinates within `uvDistance`. Call sites write the defaults {5, 0.0001}.
struct AttributeJoinLimits {
    float angle = 5.0f;
    float uvDistance = 0.0001f;
};

// Registry object '#JVD'.
class JoinedVertexData final : public AttributeObject {
    QV_POOLED_OBJECT(JoinedVertexData)
public:
    // Per vertex: next member of its ring, -1 outside rings. After a weld:
    // each merged member holds its representative, the representative -1.
    PooledArray<std::uint32_t> ring;
    // Tolerance and angle of the analysis, as passed in (before any floor);
    // the angle is negative when the normal test was off. Kept as double in
    // both precisions: a float converts exactly, so comparisons are the same.
    double tolerance = 0.0;
    double angle = -1.0;
    // The core's geometryCounter when the rings were made.
    std::uint32_t stamp = 0;
    // Set once a weld has rewritten `ring` into representative form: such
    // data serves the lock and weight merges only, never another weld.
    std::uint8_t welded = 0;
};

// The '#JVD' object of a core, made when missing, bound to h (which must be
// unset). Null when it cannot be made.
JoinedVertexData* acquireJoinedVertexData(MeshCore& core, AttributeObjectHandle& h);

// Whether data describes the current geometry of core (stamp and vertex count).
bool joinedDataIsCurrent(const MeshCore& core, const JoinedVertexData& data);

// Fills data (rings, tolerance, angle, stamp) and returns the number of ring
// members. angle < 0 or NaN: no topology test. limits null: no attribute test.
// Every step reads the core's progress record's abort request by the work
// done; when one finds it, the analysis stops with the ring empty (no vertex
// to join, nothing changed) and returns 0, the record marked aborted.
template <typename Real>
std::uint32_t analyzeJoinableVertices(MeshCoreT<Real>& core, Real tolerance, Real angle, JoinedVertexData& data,
                                      const AttributeJoinLimits* limits);

// groups: one entry per vertex, -1 or the number of its short-edge group
// (vertices joined by chains of face edges within the tolerance).
template <typename Real>
void groupShortEdgeVertices(const MeshCoreT<Real>& core, Real tolerance, PooledArray<std::int32_t>& groups);

// Removes '#JVD' from the registry (handles cleared, object destroyed).
// Nothing when absent.
void discardJoinedVertexData(MeshCore& core);

// Ring helpers on a circular successor array (-1 = in no ring).
// Takes m out of its ring; a ring left with one member is cleared to -1.
void unlinkRingMember(std::uint32_t* ring, std::uint32_t m);
