// Where a writer puts a mesh node: its world matrix (column-major 4x4) for
// positions and, for normals, the cofactors of the matrix's upper 3x3 signed
// by its determinant (the inverse transpose up to a positive factor, so a
// mirroring matrix keeps normals pointing out; normals are renormalised).
#pragma once

class SceneNode;

struct WorldPlacement {
    double m[16];
    double normal[9];
    bool identity = true;  // no world matrix, or the identity

    explicit WorldPlacement(const SceneNode& node);

    // in by the normal matrix, normalised (a zero result stays zero, and so
    // does one that is not finite: a normal never written as inf or nan).
    void direction(const float in[3], float out[3]) const;
};
