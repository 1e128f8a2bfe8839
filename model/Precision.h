// The precision of a mesh's positions.
//
// A model is read in one precision, chosen by the user's precision setting:
// single-precision meshes (Mesh<float>) or double-precision ones
// (Mesh<double>). Normals, texture coordinates and channels are single
// precision in both. An engine takes meshes of its own precision only.
#pragma once

#include <cstdint>

enum class Precision : std::uint8_t { Single, Double };

// The precision whose positions are Real (float or double).
template <typename Real>
inline constexpr Precision precisionOf = sizeof(Real) == sizeof(double) ? Precision::Double : Precision::Single;
