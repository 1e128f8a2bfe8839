// Edge statistics and the watertightness test.
//
// Both are read-only sweeps over the corner table of one mesh; the engine
// sums them over its meshes.
//
// Statistics: every edge once, plus the edges of each boundary kind read
// from the '#B' byte of its half-edge (model/BoundaryFlags.h). When a mesh
// has no '#B' channel the kinds that need it (normal and texture seams,
// smoothing borders) stay 0 and the open edges are found from the corner
// table itself (on a prepared mesh: open half-edges without a mirror on a
// copy), so the answer never depends on a channel that is not there.
//
// Watertightness: the open edges sorted into surface boundaries (a hole's
// rim) and surface intersections (open half-edges meeting in a way a
// two-sided surface cannot, e.g. two faces running one way along an edge).
// A prepared mesh has its seams cut into open half-edges; there an open
// half-edge whose mirror exists on a copy is a seam and counts nothing, and
// every other one is a real border: a prepared mesh with a hole is never
// reported watertight.
#pragma once

#include <cstdint>

#include "model/EdgeCounts.h"
#include "model/MeshCore.h"

class ProgressRecord;

// Counts the edges of one core (free face slots are skipped). Reports
// 'MOCB' on core.progress when it is set.
EdgeStatistics examineCoreEdges(const MeshCore& core);

// Open-edge classes of one core; progress 'MDCN' on `progress` (may be null).
OpenEdgeClasses classifyOpenEdges(const MeshCore& core, ProgressRecord* progress);
