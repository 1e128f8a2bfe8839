// The node tree of an Assimp scene as flat arrays: nodes in pre-order with
// their parents and subtrees, their world matrices in the tree's own pose
// and in the pose of the scene's first animation at time 0, and a lookup by
// name. The import and the export both walk scenes through it; nothing here
// recurses, so a deep tree costs no stack.
#pragma once

#include "runtime/PooledArray.h"

#include <assimp/matrix4x4.h>

#include <cstdint>

struct aiNode;
struct aiScene;

using FbxMatrix = aiMatrix4x4t<double>;

inline FbxMatrix toDouble(const aiMatrix4x4& m)
{
    return FbxMatrix(m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4);
}

// Whether the matrix is the identity up to the rounding of matrices read
// from files (1e-6 in every element).
bool isIdentityMatrix(const FbxMatrix& m);
// Whether translation x rotation x scale gives the matrix: an affine matrix
// whose three axes are non-zero and at right angles to each other (up to
// the same rounding). A rotation under an unevenly scaled parent tilts the
// axes (shear), a zero scale flattens: neither splits into those parts.
bool splitsIntoParts(const FbxMatrix& m);
// The matrix that takes normals where m takes points: the cofactors of its
// 3 x 3 part (its inverse transpose times its determinant, so it needs no
// inverse and stays finite for a flattening matrix); normalise after use.
void normalMatrixOf(const FbxMatrix& m, double out[3][3]);

// Column-major float copy of a row-major matrix (Assimp's a1..d4 are rows),
// and back.
void toColumnMajor(const FbxMatrix& m, float out[16]);
FbxMatrix fromColumnMajor(const float m[16]);

// Index pairs sorted by a name, then by index, for lookups that stay
// near-linear however many nodes, bones or channels a scene holds.
// nameOf(i) gives the name of item i.
template <class NameOf>
bool sortByName(PooledArray<std::uint32_t>& order, std::uint32_t count, NameOf nameOf);
// The lowest index whose name is `name`, or -1.
template <class NameOf>
std::int32_t findByName(const PooledArray<std::uint32_t>& order, NameOf nameOf, const char* name);

class FbxSceneNodes {
public:
    static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;

    // Lists the scene's nodes and their world matrices in the tree's pose.
    // False when memory runs out.
    bool list(const aiScene& scene);
    // The world matrices in the pose of the first animation at time 0 (the
    // tree's own pose where nothing is animated), and the name index.
    bool computePose(const aiScene& scene);
    // Pre-order index of the first node with that name, or -1 (needs the
    // name index that computePose builds, or buildNameIndex).
    std::int32_t find(const char* name) const;
    bool buildNameIndex();

    PooledArray<aiNode*> nodes;
    PooledArray<std::uint32_t> parent;      // pre-order index, kNoParent for the root
    PooledArray<std::uint32_t> subtreeEnd;  // index after the node's subtree
    PooledArray<FbxMatrix> world;           // in the tree's own pose
    PooledArray<FbxMatrix> poseWorld;       // at time 0 of the first animation
    PooledArray<std::uint32_t> byName;
};

// ---------------------------------------------------------------------------

#include <algorithm>
#include <cstring>

template <class NameOf>
bool sortByName(PooledArray<std::uint32_t>& order, std::uint32_t count, NameOf nameOf)
{
    if (!order.resizeFill(count, 0u))
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        order.items[i] = i;
    std::sort(order.items, order.items + count, [&](std::uint32_t a, std::uint32_t b) {
        const int c = std::strcmp(nameOf(a), nameOf(b));
        return c != 0 ? c < 0 : a < b;
    });
    return true;
}

template <class NameOf>
std::int32_t findByName(const PooledArray<std::uint32_t>& order, NameOf nameOf, const char* name)
{
    const std::uint32_t* first =
        std::lower_bound(order.items, order.items + order.count, name,
                         [&](std::uint32_t i, const char* n) { return std::strcmp(nameOf(i), n) < 0; });
    if (first == order.items + order.count || std::strcmp(nameOf(*first), name) != 0)
        return -1;
    return std::int32_t(*first);
}
