// Vertex removal priority: heap key and table-driven logarithm.
//
// The rating itself (may a vertex be removed now, into which neighbour, and
// how desirable that is) is ReductionContext::vertexPriority and
// ReductionContext::ringPriority (engine/ReductionContext.h), defined in
// VertexPriority.cpp.
//
// The reduction keeps every removable vertex in a max-heap. A priority p > 0
// is an acceptable removal (larger = earlier); p < 0 marks a removal that
// would fold faces or ruin triangle shapes and waits until every positive one
// is gone; 0 and NaN rank last. priorityKey() maps the three ranges onto
// disjoint intervals of one float so that one comparison orders them:
//
//     p > 0        ->  log2(p)              (about -1100 .. 1100)
//     p < 0        ->  log2(-p) - 2500      (about -3600 .. -1400)
//     p = 0 or NaN ->  -5000
//
// Among negative priorities the larger magnitude gets the larger key.
#pragma once

// Base-2 logarithm of x > 0 without a library call: the exponent plus a
// piecewise-linear log2 of the mantissa over 32 segments, 16 mantissa bits
// weighing the segment ends. Exact at the segment ends: fastLog2(1) = 0,
// fastLog2(2) = 1, fastLog2(1.5) = 38336 / 65536.
float fastLog2(double x);

// Heap key of priority p (see above).
float priorityKey(float p);
