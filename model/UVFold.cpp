#include "model/UVFold.h"

#include <algorithm>
#include <cmath>

bool uvTrianglesAgree(const float p[2], const float q[2], const float r[2], const float s[2])
{
    const float ex = q[0] - p[0], ey = q[1] - p[1];
    const float rx = r[0] - p[0], ry = r[1] - p[1];
    const float sx = s[0] - p[0], sy = s[1] - p[1];
    const float rqx = r[0] - q[0], rqy = r[1] - q[1];
    const float sqx = s[0] - q[0], sqy = s[1] - q[1];

    // Twice the signed areas: (p, q, r), and (q, p, s) in the second face's
    // own winding, so both are positive in an unfolded layout.
    const float area1 = ex * ry - ey * rx;
    const float area2 = sx * ey - sy * ex;

    const float edge2 = ex * ex + ey * ey;
    const float longest1 = std::max({edge2, rx * rx + ry * ry, rqx * rqx + rqy * rqy});
    const float longest2 = std::max({edge2, sx * sx + sy * sy, sqx * sqx + sqy * sqy});
    // Each triangle's area relative to its longest edge. A degenerate
    // triangle (longest edge 0) gives NaN, which fails the fold test below
    // and so counts as agreeing, like any other sliver.
    const float rel1 = std::fabs(area1) / longest1;
    const float rel2 = std::fabs(area2) / longest2;
    if (rel1 < 0.005f || rel2 < 0.005f)
        return true;

    const float w1 = rel1 * area1;
    const float w2 = rel2 * area2;
    if (std::fabs(w1) < 1e-5f || std::fabs(w2) < 1e-5f)
        return true;
    return !(w1 * w2 <= -1e-10f);
}
