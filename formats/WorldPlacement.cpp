/*
 * Copies a node's world matrix into doubles and derives from it, once, the normal matrix that
 * direction() applies to each normal. Scaling x by 2 gives cofactors 1, 2, 2 on the diagonal, so
 * the normal (1, 1, 0) turns towards (1, 2, 0).
 */
#include "formats/WorldPlacement.h"

#include <cmath>

#include "model/SceneNode.h"
#include "model/Transform.h"

WorldPlacement::WorldPlacement(const SceneNode& node)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    if (node.worldMatrix != nullptr) {
        for (int i = 0; i < 16; ++i)
            m[i] = double(node.worldMatrix->m[i]);
        for (int i = 0; i < 16 && identity; ++i)
            identity = m[i] == ((i % 5 == 0) ? 1.0 : 0.0);
    }
    // a(r, c) = m[4c + r]; cofactor(r, c) of the 3x3.
    auto a = [&](int r, int c) { return m[4 * c + r]; };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Taking the other rows and columns cyclically builds the cofactor's sign in, so no
            // separate alternating sign is needed.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            normal[3 * r + c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    }
    const double det = a(0, 0) * normal[0] + a(0, 1) * normal[1] + a(0, 2) * normal[2];
    if (det < 0)
        for (double& v : normal)
            v = -v;
}

void WorldPlacement::direction(const float in[3], float out[3]) const
{
    double v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = normal[3 * r] * double(in[0]) + normal[3 * r + 1] * double(in[1]) + normal[3 * r + 2] * double(in[2]);
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A NaN length fails the first comparison, an infinite one the second.
    const bool usable = len > 0 && std::isfinite(len);
    for (int r = 0; r < 3; ++r)
        out[r] = usable ? float(v[r] / len) : 0.0f;
}
