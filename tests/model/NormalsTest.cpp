// Face and vertex normals: unit face normals, equal-weight vertex normals,
// smoothing-group runs, quantized bytes, copies of prepared meshes, the
// dispatcher and the mesh-interface entry points. The refresh after a move
// of the simplification hierarchy is tested with the hierarchy
// (tests/engine/HierarchyNormalsTest.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "model/Normals.h"
#include "model/Preparation.h"
#include "tests/model/PreparedMeshSupport.h"

using meshtest::MeshHolder;
using meshtest::MeshRecipe;

namespace {

template <typename Real>
MeshCoreT<Real>& typedCore(const MeshHolder& m)
{
    return static_cast<Mesh<Real>*>(m.mesh)->core;
}

Float3 vertexNormal(MeshCore& core, std::uint32_t v)
{
    AttributeHandle h;
    EXPECT_TRUE(core.vertexChannels.findChannel(h, tags::Normal));
    return h.isBound() ? h.get<Float3>()[v] : Float3{{0, 0, 0}};
}

Float3 faceNormal(MeshCore& core, std::uint32_t f)
{
    AttributeHandle h;
    EXPECT_TRUE(core.faceChannels.findChannel(h, tags::Normal));
    return h.isBound() ? h.get<Float3>()[f] : Float3{{0, 0, 0}};
}

::testing::AssertionResult near3(const Float3& n, double x, double y, double z, double tol = 1e-6)
{
    if (std::fabs(n.v[0] - x) <= tol && std::fabs(n.v[1] - y) <= tol && std::fabs(n.v[2] - z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << n.v[0] << ", " << n.v[1] << ", " << n.v[2] << ") vs (" << x << ", "
                                         << y << ", " << z << ")";
}

// Adds the face channel '#SG' with one bit set per face.
void setSmoothingGroups(MeshCore& core, const std::vector<std::uint32_t>& groups)
{
    if (!core.smoothingGroups.isBound()) {
        ASSERT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
    }
    for (std::size_t f = 0; f < groups.size(); ++f)
        core.smoothingGroups.get<std::uint32_t>()[f] = groups[f];
}

// A closed fan of n faces around vertex 0 (a cone over an n-gon, apex up).
MeshRecipe cone(std::uint32_t n)
{
    MeshRecipe s;
    s.positions.push_back({0, 0, 0.5f});
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        s.positions.push_back({std::cos(a), std::sin(a), 0});
    }
    for (std::uint32_t i = 0; i < n; ++i)
        s.faces.push_back({0, 1 + i, 1 + (i + 1) % n});
    // Close the bottom so that the rim vertices have closed fans too.
    s.positions.push_back({0, 0, -0.5f});
    for (std::uint32_t i = 0; i < n; ++i)
        s.faces.push_back({n + 1, 1 + (i + 1) % n, 1 + i});
    return s;
}

// Normal values the corners of vertex v read through '#Ni'.
std::set<std::int32_t> cornerNormalIndices(MeshCore& core, std::uint32_t v)
{
    std::set<std::int32_t> out;
    const std::int32_t* index = core.normals->index.get<std::int32_t>();
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
        if (core.cornerVertex.items[p] == v)
            out.insert(index[p]);
    return out;
}

}  // namespace

template <typename Real>
class NormalsTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(NormalsTyped, Precisions);

TYPED_TEST(NormalsTyped, FlatQuadFacesAndVerticesPointUp)
{
    MeshHolder m(meshtest::buildMesh<TypeParam>(preparedtest::square()));
    MeshCoreT<TypeParam>& core = typedCore<TypeParam>(m);
    normals::computeFaceNormals(core);
    EXPECT_TRUE(core.flags & MeshCore::FaceNormals);
    for (std::uint32_t f = 0; f < 2; ++f)
        EXPECT_TRUE(near3(faceNormal(core, f), 0, 0, 1));
    for (const bool fromFaces : {false, true}) {
        normals::computeVertexNormals(core, fromFaces);
        EXPECT_TRUE(core.flags & MeshCore::VertexNormalsComputed);
        for (std::uint32_t v = 0; v < 4; ++v)
            EXPECT_TRUE(near3(vertexNormal(core, v), 0, 0, 1)) << "vertex " << v;
    }
}

TYPED_TEST(NormalsTyped, CubeCornerCountsEveryTriangleOnce)
{
    MeshHolder m(meshtest::buildMesh<TypeParam>(preparedtest::cube()));
    MeshCoreT<TypeParam>& core = typedCore<TypeParam>(m);
    normals::computeVertexNormals(core, false);
    // Vertex 0 has two triangles on each of its three sides.
    const double s = 1.0 / std::sqrt(3.0);
    EXPECT_TRUE(near3(vertexNormal(core, 0), -s, -s, -s));
    // Vertex 1 has two triangles of +x and one each of -y and -z: it leans
    // toward +x.
    const double t = 1.0 / std::sqrt(6.0);
    EXPECT_TRUE(near3(vertexNormal(core, 1), 2 * t, -t, -t));
    // From stored face normals: the same directions.
    normals::computeFaceNormals(core);
    normals::computeVertexNormals(core, true);
    EXPECT_TRUE(near3(vertexNormal(core, 1), 2 * t, -t, -t));
}

TEST(Normals, DegenerateFacesAddNothing)
{
    //  3 is collinear with 0 and 1: face (0, 1, 3) is degenerate; vertex 4
    //  belongs to a degenerate face only.
    MeshRecipe s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}};
    s.faces = {{0, 1, 2}, {1, 0, 3}, {3, 0, 4}};
    MeshHolder m(meshtest::buildMesh<float>(s));
    MeshCoreF& core = typedCore<float>(m);
    normals::computeFaceNormals(core);
    EXPECT_TRUE(near3(faceNormal(core, 0), 0, 0, 1));
    EXPECT_TRUE(near3(faceNormal(core, 1), 0, 0, 0, 0));
    for (const bool fromFaces : {false, true}) {
        normals::computeVertexNormals(core, fromFaces);
        EXPECT_TRUE(near3(vertexNormal(core, 0), 0, 0, 1, 0));  // one usable face: its unit normal
        EXPECT_TRUE(near3(vertexNormal(core, 2), 0, 0, 1, 0));
        EXPECT_TRUE(near3(vertexNormal(core, 4), 0, 0, 0, 0));  // degenerate faces only
    }
}

TEST(Normals, SmoothingGroupRunsAroundAVertex)
{
    struct Case {
        std::vector<std::uint32_t> groups;  // per face around the apex
        std::size_t normalsAtApex;
    };
    const Case cases[] = {
        {{1, 1, 2, 2}, 2},  // two runs
        {{1, 3, 2}, 1},     // 1|3 and 3|2 share bits; only 2|1 separates: one run
        {{0, 0, 0, 0}, 1},  // no groups on either side stay together
        {{1, 2, 4, 8}, 4},  // every face its own run
        {{1, 0, 1, 0}, 4},  // a face without groups is separated from one with
    };
    for (const Case& c : cases) {
        const std::uint32_t n = std::uint32_t(c.groups.size());
        MeshHolder m(meshtest::buildMesh<float>(cone(n)));
        MeshCoreF& core = typedCore<float>(m);
        std::vector<std::uint32_t> all(2 * n, 0);
        std::copy(c.groups.begin(), c.groups.end(), all.begin());
        setSmoothingGroups(core, all);
        normals::computeSmoothingGroupNormals(core);
        ASSERT_NE(core.normals, nullptr);
        const std::set<std::int32_t> apex = cornerNormalIndices(core, 0);
        EXPECT_EQ(apex.size(), c.normalsAtApex) << "groups " << c.groups[0] << c.groups[1] << c.groups[2];
        EXPECT_EQ(apex.count(-1), 0u);
    }
    // Groups 1, 1, 2, 2: the run of the first two faces takes their mean.
    MeshHolder m(meshtest::buildMesh<float>(cone(4)));
    MeshCoreF& core = typedCore<float>(m);
    setSmoothingGroups(core, {1, 1, 2, 2, 0, 0, 0, 0});
    normals::computeSmoothingGroupNormals(core);
    normals::computeFaceNormals(core);
    const std::int32_t i0 = core.normals->index.get<std::int32_t>()[0];  // face 0, corner at the apex
    const Float3 f0 = faceNormal(core, 0), f1 = faceNormal(core, 1);
    double sum[3] = {double(f0.v[0]) + f1.v[0], double(f0.v[1]) + f1.v[1], double(f0.v[2]) + f1.v[2]};
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    EXPECT_TRUE(near3(core.normals->values.items[i0], sum[0] / len, sum[1] / len, sum[2] / len, 1e-6));
    EXPECT_EQ(core.normals->index.get<std::int32_t>()[3], i0);  // face 1's apex corner shares it
}

TEST(Normals, QuantizedBytesTruncateTowardZero)
{
    // A face in the y-z plane: normal (1, 0, 0).
    MeshHolder m(meshtest::buildMesh<float>({{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}}}));
    MeshCoreF& core = typedCore<float>(m);
    normals::computeQuantizedVertexNormals(core, false);
    AttributeHandle bytes;
    ASSERT_TRUE(core.vertexChannels.findChannel(bytes, tags::NormalBytes));
    EXPECT_EQ(bytes.get<Byte3>()[0].v[0], 127);
    EXPECT_EQ(bytes.get<Byte3>()[0].v[1], 0);
    EXPECT_EQ(bytes.get<Byte3>()[0].v[2], 0);
    // A stored face normal read back unchanged (one face: not renormalised).
    AttributeHandle fn;
    ASSERT_TRUE(core.acquireFaceNormals(fn));
    fn.get<Float3>()[0] = Float3{{-0.5f, 0.5f, 0.70710677f}};
    normals::computeQuantizedVertexNormals(core, true);
    EXPECT_EQ(bytes.get<Byte3>()[1].v[0], -63);
    EXPECT_EQ(bytes.get<Byte3>()[1].v[1], 63);
    EXPECT_EQ(bytes.get<Byte3>()[1].v[2], 89);
}

TEST(Normals, DispatcherPicksThePassesTheMeshCallsFor)
{
    // Indexed texture coordinates: one indexed normal per vertex, and the
    // byte form when '#Nb' exists.
    MeshHolder m(meshtest::buildMesh<float>(preparedtest::cube()));
    MeshCoreF& core = typedCore<float>(m);
    ASSERT_TRUE(m->createUVs(8));
    AttributeHandle nb;
    ASSERT_TRUE(core.vertexChannels.addByte3Channel(nb, tags::NormalBytes));
    const std::uint32_t stamp = core.normalsCounter;
    normals::recomputeNormals(core, false);
    EXPECT_EQ(core.normalsCounter, stamp + 1);
    ASSERT_NE(core.normals, nullptr);
    EXPECT_EQ(core.normals->values.count, 8u);
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
        EXPECT_EQ(core.normals->index.get<std::int32_t>()[p], std::int32_t(core.cornerVertex.items[p]));
    EXPECT_FALSE(core.vertexChannels.hasChannel(tags::Normal));
    EXPECT_EQ(nb.get<Byte3>()[0].v[0], -73);  // -1/sqrt(3) x 127 = -73.3

    // The mesh interfaces reach the same passes.
    MeshHolder q(meshtest::buildMesh<double>(preparedtest::square()));
    q->updateFaceNormals();
    EXPECT_TRUE(q->hasFaceNormals());
    q->computeVertexNormals();
    EXPECT_TRUE(near3(vertexNormal(q.core(), 3), 0, 0, 1));
}

TEST(Normals, PreparedCopiesShareAcrossTextureSeamsNotNormalSeams)
{
    // Texture seam: copies share the normalised sum of their own normals.
    MeshHolder s(preparedtest::sphereMesh(2));
    preparedtest::addTwoCharts(s.mesh);
    MeshCoreF& core = typedCore<float>(s);
    prepareForEngine(core, true);
    ASSERT_TRUE(core.duplicateRing.isBound());
    normals::computeVertexNormals(core, false);  // diverted to the duplicate-aware pass
    const std::uint32_t* dup = core.duplicateRing.get<std::uint32_t>();
    std::uint32_t pairs = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const std::uint32_t w = dup[v];
        if (w == kNoIndex || w == v || dup[w] != v)
            continue;  // two-copy rings only
        const Float3 a = normals::vertexNormalFromFaces(core, v), b = normals::vertexNormalFromFaces(core, w);
        float sum[3] = {a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]};
        const float inv = 1.0f / std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        EXPECT_TRUE(near3(vertexNormal(core, v), sum[0] * inv, sum[1] * inv, sum[2] * inv, 0)) << v;
        const Float3 nv = vertexNormal(core, v), nw = vertexNormal(core, w);
        EXPECT_EQ(std::memcmp(&nv, &nw, sizeof(Float3)), 0);
        ++pairs;
    }
    EXPECT_GT(pairs, 4u);

    // Normal seams (a faceted cube): every copy keeps its side's normal.
    MeshHolder c(meshtest::buildMesh<float>(preparedtest::cube()));
    preparedtest::addSideNormals(c.mesh);
    MeshCoreF& cube = typedCore<float>(c);
    prepareForEngine(cube, true);
    ASSERT_EQ(cube.vertexCount, 24u);
    normals::recomputeNormals(cube, false);
    for (std::uint32_t v = 0; v < cube.vertexCount; ++v) {
        const Float3 n = vertexNormal(cube, v);
        const Float3 own = normals::vertexNormalFromFaces(cube, v);
        EXPECT_EQ(std::memcmp(&n, &own, sizeof(Float3)), 0) << "vertex " << v;
        EXPECT_NEAR(std::fabs(n.v[0]) + std::fabs(n.v[1]) + std::fabs(n.v[2]), 1.0, 1e-6);
    }
}

// ---- the fast passes against a one-vertex-at-a-time walk --------------------------

namespace {

bool zero3(const float* v) { return !(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > 0.0f); }

template <typename T>
bool zero3(const T* v)
{
    return !(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > T(0));
}

template <typename T>
void scale3(T* v)
{
    const T inv = T(1) / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
}

// The normal of v written out as the passes define it: walk the first fan
// from the first corner (prev, then across), sum the non-zero unit terms
// in that order, normalise a sum of two or more. With faceNormals the
// terms are the stored face normals, else normalised ring-vector cross
// products in the mesh's precision.
template <typename Real>
Float3 oneVertexNormal(const MeshCoreT<Real>& core, std::uint32_t v, const Float3* faceNormals)
{
    Real s[3] = {0, 0, 0};
    float sf[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t n = 0;
    const CornerId first = core.firstCorner(v);
    for (CornerId d = first; d.valid();) {
        if (faceNormals != nullptr) {
            const float* c = faceNormals[d.face()].v;
            if (!zero3(c)) {
                sf[0] += c[0];
                sf[1] += c[1];
                sf[2] += c[2];
                ++n;
            }
        } else {
            const Triple<Real>& p = core.positions.items[v];
            const Triple<Real>& q = core.positions.items[core.vertex(d.next())];
            const Triple<Real>& r = core.positions.items[core.vertex(d.prev())];
            const Real a[3] = {q.v[0] - p.v[0], q.v[1] - p.v[1], q.v[2] - p.v[2]};
            const Real b[3] = {r.v[0] - p.v[0], r.v[1] - p.v[1], r.v[2] - p.v[2]};
            Real c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            if (!zero3(c)) {
                scale3(c);
                if (!zero3(c)) {
                    s[0] += c[0];
                    s[1] += c[1];
                    s[2] += c[2];
                    ++n;
                }
            }
        }
        d = core.rotateForward(d);
        if (d == first)
            break;
    }
    if (faceNormals != nullptr) {
        if (n >= 2 && !zero3(sf))
            scale3(sf);
        return Float3{{sf[0], sf[1], sf[2]}};
    }
    if (n >= 2 && !zero3(s))
        scale3(s);
    return Float3{{float(s[0]), float(s[1]), float(s[2])}};
}

// What the duplicate-aware pass leaves in out for the listed vertices,
// walked one vertex at a time in list order.
template <typename Real>
void oneVertexCopyGroups(const MeshCoreT<Real>& core, const std::vector<std::uint32_t>& list, const Float3* faceNormals,
                         std::vector<Float3>& out)
{
    PooledArray<std::uint32_t> copies;
    for (std::uint32_t v : list) {
        if (core.firstCorner(v).isNone())
            continue;
        core.collectVertexCopies(v, copies);
        bool smallest = true;
        for (std::uint32_t x : copies)
            smallest = smallest && x >= v;
        if (!smallest)
            continue;
        float s[3] = {0.0f, 0.0f, 0.0f};
        for (std::uint32_t x : copies) {
            const Float3 n = oneVertexNormal(core, x, faceNormals);
            s[0] += n.v[0];
            s[1] += n.v[1];
            s[2] += n.v[2];
        }
        if (copies.count > 1 && !zero3(s))
            scale3(s);
        for (std::uint32_t x : copies)
            out[x] = Float3{{s[0], s[1], s[2]}};
    }
}

::testing::AssertionResult sameBits(const Float3& a, const Float3& b)
{
    if (std::memcmp(&a, &b, sizeof(Float3)) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.v[0] << ", " << a.v[1] << ", " << a.v[2] << ") vs (" << b.v[0]
                                         << ", " << b.v[1] << ", " << b.v[2] << ")";
}

// A bumpy sphere with the cases a fan walk meets: holes (open fans), a
// bow-tie vertex (two fans, only the first counts), a flattened face whose
// vertices coincide (zero terms), a vertex at NaN (NaN terms count as zero),
// and face slots swapped around so that fans lie far apart.
template <typename Real>
MeshBase* awkwardSphere()
{
    MeshHolder source(preparedtest::sphereMesh(3));
    const MeshCoreF& s = preparedtest::coreOf(source);
    MeshRecipe recipe;
    for (std::uint32_t v = 0; v < s.vertexCount; ++v)
        recipe.positions.push_back({s.positions.items[v].v[0], s.positions.items[v].v[1], s.positions.items[v].v[2]});
    for (std::uint32_t f = 0; f < s.faceCount; ++f) {
        std::uint32_t a, b, c;
        if (s.getFaceVertices(f, a, b, c))
            recipe.faces.push_back({a, b, c});
    }
    MeshBase* mesh = meshtest::buildMesh<Real>(recipe);
    MeshCoreT<Real>& core = static_cast<Mesh<Real>*>(mesh)->core;
    // Bow-tie: two faces on opposite sides of vertex 20's fan go.
    std::vector<std::uint32_t> fan;
    for (CornerId d = core.firstCorner(20); d.valid() && (fan.empty() || d != core.firstCorner(20));
         d = core.rotateForward(d))
        fan.push_back(d.face());
    EXPECT_GE(fan.size(), 5u);
    const std::uint32_t opposite = fan[fan.size() / 2];
    core.removeFace(fan[0]);
    core.removeFace(opposite);
    for (std::uint32_t f = 300; f < 340; f += 3)
        core.removeFace(f);
    std::uint32_t a, b, c;
    EXPECT_TRUE(core.getFaceVertices(100, a, b, c));
    core.positions.items[b] = core.positions.items[a];
    core.positions.items[77].v[1] = std::numeric_limits<Real>::quiet_NaN();
    for (std::uint32_t f = 0; f + 1 < core.faceSlotCount / 2; f += 7) {
        const std::uint32_t g = core.faceSlotCount - 1 - f;
        if (core.isFaceLive(f) && core.isFaceLive(g))
            core.swapFaces(f, g);
    }
    return mesh;
}

std::vector<Float3> vertexNormals(MeshCore& core)
{
    AttributeHandle h;
    EXPECT_TRUE(core.vertexChannels.findChannel(h, tags::Normal));
    return h.isBound() ? std::vector<Float3>(h.get<Float3>(), h.get<Float3>() + core.vertexCount)
                       : std::vector<Float3>(core.vertexCount);
}

}  // namespace

TYPED_TEST(NormalsTyped, VertexPassesMatchAOneVertexAtATimeWalk)
{
    using Real = TypeParam;
    MeshHolder m(awkwardSphere<Real>());
    MeshCoreT<Real>& core = typedCore<Real>(m);
    ASSERT_TRUE(core.checkTopology());
    ASSERT_NE(core.extraFanList(20), nullptr);
    normals::computeFaceNormals(core);
    AttributeHandle fn;
    ASSERT_TRUE(core.faceChannels.findChannel(fn, tags::Normal));
    AttributeHandle bytes;
    ASSERT_TRUE(core.vertexChannels.addByte3Channel(bytes, tags::NormalBytes));
    for (const bool fromFaces : {true, false}) {
        const Float3* source = fromFaces ? fn.get<Float3>() : nullptr;
        normals::computeVertexNormals(core, fromFaces);
        normals::computeQuantizedVertexNormals(core, fromFaces);
        normals::computeMeshNormals(core, fromFaces);
        const std::vector<Float3> out = vertexNormals(core);
        for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
            if (core.firstCorner(v).isNone())
                continue;
            const Float3 ref = oneVertexNormal(core, v, source);
            EXPECT_TRUE(sameBits(out[v], ref)) << "vertex " << v << (fromFaces ? " from face normals" : "");
            EXPECT_TRUE(sameBits(core.normals->values.items[v], ref)) << "indexed, vertex " << v;
            const Byte3 q = bytes.get<Byte3>()[v];
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(q.v[i], std::isfinite(ref.v[i]) ? std::int8_t(int(ref.v[i] * 127.0f)) : 0) << v;
        }
    }

    // The partial form over a scattered list, the other vertices untouched.
    std::vector<std::uint32_t> list;
    for (std::uint32_t v = 0; v < core.vertexCount; v += 3)
        list.push_back(v);
    list.push_back(20);
    list.push_back(5000);  // out of range: passed over
    AttributeHandle vn;
    ASSERT_TRUE(core.vertexChannels.findChannel(vn, tags::Normal));
    ASSERT_TRUE(core.vertexChannels.removeChannelOf(bytes, tags::NormalBytes));
    const Float3 marker{{7.0f, 7.0f, 7.0f}};
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        vn.get<Float3>()[v] = marker;
    core.destroyNormals();
    ASSERT_TRUE(normals::refreshVertexNormals(core, true, list.data(), std::uint32_t(list.size())));
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const bool listed = v % 3 == 0 || v == 20;
        const Float3 want = listed && core.firstCorner(v).valid() ? oneVertexNormal(core, v, fn.get<Float3>()) : marker;
        EXPECT_TRUE(sameBits(vn.get<Float3>()[v], want)) << "vertex " << v;
    }
}

TEST(Normals, DuplicateAwarePassesMatchAOneVertexAtATimeWalk)
{
    // Two texture charts split the seam vertices into '#Dup' copies; holes
    // along the seam leave copies without a partner or without faces.
    MeshHolder s(preparedtest::sphereMesh(3));
    preparedtest::addTwoCharts(s.mesh);
    MeshCoreF& core = typedCore<float>(s);
    prepareForEngine(core, true);
    ASSERT_TRUE(core.duplicateRing.isBound());
    const std::uint32_t* dup = core.duplicateRing.get<std::uint32_t>();
    std::uint32_t ringVertices = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        ringVertices += dup[v] != v && dup[v] != kNoIndex ? 1 : 0;
    ASSERT_GT(ringVertices, 40u);
    std::uint32_t removed = 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount && removed < 12; f += 5) {
        std::uint32_t a, b, c;
        if (core.getFaceVertices(f, a, b, c) && dup[a] != a && dup[a] != kNoIndex) {
            core.removeFace(f);
            ++removed;
        }
    }
    ASSERT_TRUE(core.checkTopology());
    normals::computeFaceNormals(core);
    AttributeHandle fn;
    ASSERT_TRUE(core.faceChannels.findChannel(fn, tags::Normal));
    std::vector<std::uint32_t> all(core.vertexCount);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        all[v] = v;
    for (const bool fromFaces : {true, false}) {
        const Float3* source = fromFaces ? fn.get<Float3>() : nullptr;
        normals::recomputeNormals(core, fromFaces);
        std::vector<Float3> want = vertexNormals(core);
        oneVertexCopyGroups(core, all, source, want);
        const std::vector<Float3> out = vertexNormals(core);
        for (std::uint32_t v = 0; v < core.vertexCount; ++v)
            EXPECT_TRUE(sameBits(out[v], want[v])) << "vertex " << v << (fromFaces ? " from face normals" : "");
    }

    // The partial form over whole rings in increasing order: the listed
    // vertices get the full pass's values, the others keep theirs.
    const std::vector<Float3> full = vertexNormals(core);
    std::set<std::uint32_t> picked;
    for (std::uint32_t v = 0; v < core.vertexCount; v += 4) {
        for (std::uint32_t x : preparedtest::ringOf(core, v))
            picked.insert(x);
    }
    const std::vector<std::uint32_t> list(picked.begin(), picked.end());
    AttributeHandle vn;
    ASSERT_TRUE(core.vertexChannels.findChannel(vn, tags::Normal));
    const Float3 marker{{7.0f, 7.0f, 7.0f}};
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        vn.get<Float3>()[v] = marker;
    ASSERT_TRUE(normals::refreshVertexNormals(core, false, list.data(), std::uint32_t(list.size())));
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const bool listed = picked.count(v) != 0 && core.firstCorner(v).valid();
        EXPECT_TRUE(sameBits(vn.get<Float3>()[v], listed ? full[v] : marker)) << "vertex " << v;
    }
}

// A cube whose corners lie near the largest float: the products of its edges
// overflow, and still every pass gives the directions of the unit cube
// (they gave NaN).
TEST(Normals, ACubeFarOutHasTheNormalsOfTheUnitCube)
{
    MeshRecipe s = preparedtest::cube();
    const float scale = std::numeric_limits<float>::max() / 4.0f;
    for (auto& p : s.positions)
        for (float& x : p)
            x *= scale;
    MeshHolder m(meshtest::buildMesh<float>(s));
    MeshCoreF& core = typedCore<float>(m);
    const double r3 = 1.0 / std::sqrt(3.0);
    const double r6 = 1.0 / std::sqrt(6.0);
    normals::computeFaceNormals(core);
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        const Float3 n = faceNormal(core, f);
        EXPECT_NEAR(double(n.v[0]) * n.v[0] + double(n.v[1]) * n.v[1] + double(n.v[2]) * n.v[2], 1.0, 1e-6)
            << "face " << f;
    }
    for (const bool fromFaces : {false, true}) {
        normals::computeVertexNormals(core, fromFaces);
        EXPECT_TRUE(near3(vertexNormal(core, 0), -r3, -r3, -r3)) << "from faces: " << fromFaces;
        EXPECT_TRUE(near3(vertexNormal(core, 1), 2 * r6, -r6, -r6)) << "from faces: " << fromFaces;
    }
    setSmoothingGroups(core, std::vector<std::uint32_t>(core.faceCount, 1u));
    normals::computeSmoothingGroupNormals(core);
    const std::set<std::int32_t> indices = cornerNormalIndices(core, 0);
    ASSERT_EQ(indices.size(), 1u);
    EXPECT_TRUE(near3(core.normals->values.items[*indices.begin()], -r3, -r3, -r3));
}
