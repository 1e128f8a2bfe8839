// The tolerances of the three join commands (join vertices, normals and
// texture coordinates). The program keeps two blocks in its options: one for
// the commands of the Tools menu and one for the joins run after every
// import. The defaults are those of both blocks.
#pragma once

struct JoinThresholds {
    // Distance within which vertices are joined, in percent of the model's
    // size (0 to 1).
    float joinVerticesThreshold = 0.0001f;
    // Vertices whose normals are farther apart than this angle (degrees, 0 to
    // 90) are not joined, while dontJoinVerticesWithCloseNormals is set.
    float dontJoinVerticesNormalsThreshold = 30.0f;
    // Largest angle (degrees, 0 to 180) between normals that are joined.
    float joinNormalsThreshold = 45.0f;
    // Largest distance (0 to 0.01) between texture coordinates that are
    // joined.
    float joinUVsThreshold = 0.0001f;
    bool dontJoinVerticesWithCloseNormals = true;

    bool operator==(const JoinThresholds&) const = default;

    // The normal angle the vertex join passes to the engine: the threshold,
    // or -1 (no normal test) when the test is off.
    float vertexJoinNormalAngle() const
    {
        return dontJoinVerticesWithCloseNormals ? dontJoinVerticesNormalsThreshold : -1.0f;
    }
};
