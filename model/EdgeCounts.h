// What the two edge analyses of a mesh count.
#pragma once

#include <cstdint>

// Every edge once, and the edges of each boundary kind read from the '#B'
// byte of its half-edge (normal and texture seams, smoothing borders, open
// edges).
struct EdgeStatistics {
    std::uint32_t edges = 0;
    std::uint32_t normalSeams = 0;
    std::uint32_t textureSeams = 0;
    std::uint32_t smoothingBoundaries = 0;
    std::uint32_t openEdges = 0;
};

// The open edges of the watertightness test: a surface boundary is the rim
// of a hole, a surface intersection an open edge that a two-sided surface
// cannot have (e.g. two faces running one way along it). A model without
// surface boundaries is watertight.
struct OpenEdgeClasses {
    std::uint32_t surfaceBoundaries = 0;
    std::uint32_t surfaceIntersections = 0;
};
