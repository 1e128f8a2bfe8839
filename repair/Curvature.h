// Per-vertex curvature estimates and ring values for the viewer's colours.
//
//   '#Vmc'  mean curvature      core flag MeanCurvatureDone (0x100)
//   '#VGc'  Gaussian curvature  core flag GaussianCurvatureDone (0x200)
//   '#VCf'  ring value (0)      core flag RingValuesDone (0x400)
//
// All are float vertex channels, default 0, created on first use; vertices
// without a corner keep their value. Only interior manifold vertices (one
// closed fan) get an estimate; every other vertex gets 0, which the
// logistic mapping 1 / (1 + e^(-gain x)) turns into 0.5.
//
// A set flag means the channel is current. Which logistic choice made it is
// kept in two otherwise unused derived-data bits of the core flags (see
// Curvature.cpp), so a request with the other choice recomputes instead of
// handing back values of the wrong mapping; like the done flags they are
// cleared by every edit of the corner table.
//
// The arithmetic is single precision in both engines: a double-precision
// core subtracts positions in double and converts the ring vectors.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

// Clears `ring` and fills it with the vectors from v to its ring neighbours
// in fan order (one per face of the fan), when v has a first corner, no
// extra fans and a closed fan; else leaves it empty.
template <typename Real>
void collectRingEdges(const MeshCoreT<Real>& core, std::uint32_t v, PooledArray<Float3>& ring);

// Discrete mean curvature (dihedral angle times edge length over four times
// the fan area), signed positive for a vertex that bulges along its normal.
float meanCurvatureAt(const PooledArray<Float3>& ring);
// Angle deficit over the fan area.
float gaussianCurvatureAt(const PooledArray<Float3>& ring);

// Fills '#Vmc'. False, doing nothing, when it is current for this logistic
// choice. Does not set the done flag (the engine slot does). False as well
// when the channel cannot be made.
template <typename Real>
bool computeMeanCurvature(MeshCoreT<Real>& core, bool logistic);
// Fills '#VGc' unless current for this choice; sets its flag.
template <typename Real>
void computeGaussianCurvature(MeshCoreT<Real>& core, bool logistic);
// '#VCf' := 0 for every vertex with a corner unless current; sets its flag.
void computeVertexRingValue(MeshCore& core);

// The channel arrays under their flags, else null.
const float* meanCurvatureValues(MeshCore& core);
const float* gaussianCurvatureValues(MeshCore& core);
const float* ringValues(MeshCore& core);
