#include "exchange/FbxSceneNodes.h"

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <cmath>
#include <type_traits>

namespace {

// The value of a key track at time 0: the key at or just before 0 blended
// towards the next one; the first key when every key comes later.
template <class Key, class Blend>
auto valueAtTimeZero(const Key* keys, unsigned count, Blend blend) -> std::remove_cvref_t<decltype(keys[0].mValue)>
{
    unsigned after = 0;
    while (after < count && keys[after].mTime <= 0.0)
        ++after;
    if (after == 0)
        return keys[0].mValue;
    if (after == count)
        return keys[count - 1].mValue;
    const Key& a = keys[after - 1];
    const Key& b = keys[after];
    const double span = b.mTime - a.mTime;
    const float t = span > 0.0 ? float((0.0 - a.mTime) / span) : 0.0f;
    return blend(a.mValue, b.mValue, t);
}

aiVector3D lerp(const aiVector3D& a, const aiVector3D& b, float t) { return a + (b - a) * t; }

aiQuaternion slerp(const aiQuaternion& a, const aiQuaternion& b, float t)
{
    aiQuaternion out;
    aiQuaternion::Interpolate(out, a, b, t);
    return out;
}

// Local matrix of a node animated by channel at time 0; parts the channel
// leaves without keys keep the node's own.
aiMatrix4x4 animatedLocal(const aiNode& node, const aiNodeAnim& channel)
{
    aiVector3D scale, position;
    aiQuaternion rotation;
    node.mTransformation.Decompose(scale, rotation, position);
    if (channel.mNumPositionKeys != 0)
        position = valueAtTimeZero(channel.mPositionKeys, channel.mNumPositionKeys, lerp);
    if (channel.mNumRotationKeys != 0)
        rotation = valueAtTimeZero(channel.mRotationKeys, channel.mNumRotationKeys, slerp);
    if (channel.mNumScalingKeys != 0)
        scale = valueAtTimeZero(channel.mScalingKeys, channel.mNumScalingKeys, lerp);
    return aiMatrix4x4(scale, rotation.Normalize(), position);
}

// World matrices from local ones, in pre-order (a parent comes first).
void chain(const PooledArray<std::uint32_t>& parent, const PooledArray<FbxMatrix>& local, PooledArray<FbxMatrix>& world)
{
    for (std::uint32_t i = 0; i < local.count; ++i) {
        const std::uint32_t p = parent.items[i];
        world.items[i] = p == FbxSceneNodes::kNoParent ? local.items[i] : world.items[p] * local.items[i];
    }
}

}  // namespace

namespace {

// Matrices read from files carry float rounding: a rotation's axes are at
// right angles only to about 1e-7 of their lengths, and an identity written
// through a chain of nodes may come back off by as much.
constexpr double kMatrixTolerance = 1e-6;

}  // namespace

bool isIdentityMatrix(const FbxMatrix& m)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (!(std::fabs(m[r][c] - (r == c ? 1.0 : 0.0)) <= kMatrixTolerance))
                return false;
    return true;
}

bool splitsIntoParts(const FbxMatrix& m)
{
    if (m.d1 != 0.0 || m.d2 != 0.0 || m.d3 != 0.0 || m.d4 != 1.0)
        return false;
    const double axis[3][3] = {{m.a1, m.b1, m.c1}, {m.a2, m.b2, m.c2}, {m.a3, m.b3, m.c3}};
    double length[3];
    for (int i = 0; i < 3; ++i) {
        length[i] = std::sqrt(axis[i][0] * axis[i][0] + axis[i][1] * axis[i][1] + axis[i][2] * axis[i][2]);
        if (!(length[i] > 0.0))
            return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double dot = axis[i][0] * axis[j][0] + axis[i][1] * axis[j][1] + axis[i][2] * axis[j][2];
            if (!(std::fabs(dot) <= 16.0 * kMatrixTolerance * length[i] * length[j]))
                return false;
        }
    return true;
}

void normalMatrixOf(const FbxMatrix& m, double out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            out[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
}

void toColumnMajor(const FbxMatrix& m, float out[16])
{
    for (unsigned column = 0; column < 4; ++column)
        for (unsigned row = 0; row < 4; ++row)
            out[4 * column + row] = float(m[row][column]);
}

FbxMatrix fromColumnMajor(const float m[16])
{
    FbxMatrix out;
    for (unsigned column = 0; column < 4; ++column)
        for (unsigned row = 0; row < 4; ++row)
            out[row][column] = m[4 * column + row];
    return out;
}

bool FbxSceneNodes::list(const aiScene& scene)
{
    nodes.truncate(0);
    parent.truncate(0);
    byName.truncate(0);
    if (scene.mRootNode == nullptr)
        return world.resizeFill(0, FbxMatrix()) && subtreeEnd.resizeFill(0, 0u);
    struct Pending {
        aiNode* node;
        std::uint32_t parent;
    };
    PooledArray<Pending> stack;
    if (!stack.pushBack(Pending{scene.mRootNode, kNoParent}))
        return false;
    while (stack.count != 0) {
        const Pending next = stack.items[stack.count - 1];
        stack.popBack();
        const std::uint32_t index = nodes.count;
        if (!nodes.pushBack(next.node) || !parent.pushBack(next.parent))
            return false;
        for (unsigned i = next.node->mNumChildren; i-- > 0;)
            if (!stack.pushBack(Pending{next.node->mChildren[i], index}))
                return false;
    }
    // A node's subtree ends where its last child's subtree ends, or right
    // after the node when it has no children; walking backwards, every
    // child's end is known before its parent's.
    if (!subtreeEnd.resizeFill(nodes.count, 0u))
        return false;
    for (std::uint32_t i = nodes.count; i-- > 0;) {
        std::uint32_t end = i + 1;
        for (unsigned c = 0; c < nodes.items[i]->mNumChildren; ++c)
            end = subtreeEnd.items[end];
        subtreeEnd.items[i] = end;
    }
    PooledArray<FbxMatrix> local;
    if (!local.resizeFill(nodes.count, FbxMatrix()) || !world.resizeFill(nodes.count, FbxMatrix()))
        return false;
    for (std::uint32_t i = 0; i < nodes.count; ++i)
        local.items[i] = toDouble(nodes.items[i]->mTransformation);
    chain(parent, local, world);
    return true;
}

bool FbxSceneNodes::buildNameIndex()
{
    if (byName.count == nodes.count && nodes.count != 0)
        return true;
    return sortByName(byName, nodes.count, [&](std::uint32_t i) { return nodes.items[i]->mName.C_Str(); });
}

std::int32_t FbxSceneNodes::find(const char* name) const
{
    return findByName(
        byName, [&](std::uint32_t i) { return nodes.items[i]->mName.C_Str(); }, name);
}

bool FbxSceneNodes::computePose(const aiScene& scene)
{
    PooledArray<FbxMatrix> local;
    if (!buildNameIndex() || !local.resizeFill(nodes.count, FbxMatrix()) ||
        !poseWorld.resizeFill(nodes.count, FbxMatrix()))
        return false;
    for (std::uint32_t i = 0; i < nodes.count; ++i)
        local.items[i] = toDouble(nodes.items[i]->mTransformation);
    if (scene.mNumAnimations != 0 && scene.mAnimations[0] != nullptr) {
        // A channel animates the first node of its name.
        const aiAnimation& animation = *scene.mAnimations[0];
        for (unsigned c = 0; c < animation.mNumChannels; ++c) {
            const aiNodeAnim& channel = *animation.mChannels[c];
            const std::int32_t i = find(channel.mNodeName.C_Str());
            if (i >= 0)
                local.items[i] = toDouble(animatedLocal(*nodes.items[i], channel));
        }
    }
    chain(parent, local, poseWorld);
    return true;
}
