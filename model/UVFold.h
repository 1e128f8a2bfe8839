// Texture fold test shared by the boundary-flag pass, the vertex seam
// classification of preparation and the UV validation.
#pragma once

// Two texture triangles share the edge p-q: the first is (p, q, r), the
// second (q, p, s) in its own winding. True when they agree (lie on opposite
// sides of the edge, as in an unfolded layout), false when they fold over the
// edge. Slivers (area below 0.005 of the longest edge squared) and
// near-degenerate weights never count as a fold. All in single precision;
// each argument is a (u, v) pair.
bool uvTrianglesAgree(const float p[2], const float q[2], const float r[2], const float s[2]);
