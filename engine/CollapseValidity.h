// Collapse validity: the link condition of a half-edge.
//
// The planning of a reduction step, its validity tests (link condition over
// '#Dup' rings, separation of copies, x-y and texture fold tests, error
// bound) and the collapse error are members of ReductionContext
// (engine/ReductionContext.h) and defined in CollapseValidity.cpp.
#pragma once

#include "model/MeshCore.h"

// Link condition for collapsing along the half-edge of corner a, symmetric in
// its two ends: false when the two end vertices share a neighbour other than
// the third vertices of the edge's one or two faces (the collapse would pinch
// the surface), when the edge's two faces have the same three vertices, or
// when the faces around the edge close a tetrahedron; false for a = none.
// Keeps one reusable neighbour list between calls: not reentrant.
bool isCollapsibleEdge(const MeshCore& core, CornerId a);
