// The building and access interface: a mesh built through it in both
// precisions and every array read back through it; tables of rejected
// arguments, of the derived-data bits each operation clears, of the face
// limit; vertex numbering for writers; edge flags and edge-class buckets.
#include "MeshTestSupport.h"

using namespace meshtest;

namespace {

// Builds meshes through the mesh's own interface and checks what that interface reports against
// values known beforehand, once with float and once with double positions. The fixture holds no
// state: each test gets a mesh from createMesh, buildMesh or buildFull, hands it to a MeshHolder,
// and then works on two levels. Calls through the mesh exercise the interface, while the MeshCore
// underneath is read or written directly to raise flags, add channels or forge counts that would
// be costly to reach otherwise. The table-driven tests that edit a mesh build a new one for each
// row, so one row cannot disturb the next.
template <typename Real>
class MeshAccessTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
// Each TYPED_TEST body below is instantiated twice, with TypeParam as float and as double. Exact
// comparisons work in both because the inputs are floats, and widening a float to double loses
// nothing.
TYPED_TEST_SUITE(MeshAccessTest, Precisions);

// A 2 x 1 grid with everything a reader gives: indexed normals, texture
// coordinates and second texture coordinates, two face sets (faces added
// set 1, set 0, set 1, set 0) and smoothing groups.
//
//   3---4---5
//   | / | / |
//   0---1---2
struct FullMesh {
    // Six vertices and four faces. The index tables, setOfFace and smoothing below hold one entry
    // per face in this recipe's order, so a change to the grid size means changing them too.
    MeshRecipe recipe = grid(2, 1);
    // Three normals of three floats each, so valid normal indices are 0 to 2. The rejection table
    // relies on 3 being the first bad one.
    std::vector<float> normals = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    std::vector<float> uvs = {0, 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1};
    // Two pairs, so valid indices are 0 and 1, and 2 is the first one out of range.
    std::vector<float> uv2s = {0.25f, 0.75f, 0.5f, 0.5f};
    // The first three faces repeat one normal on their corners; the last uses 0, 1, 2, so a swap
    // of its corners would show.
    std::vector<Tri> normalIndices = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 2}};
    std::vector<Tri> uv2Indices = {{0, 1, 0}, {1, 0, 1}, {0, 0, 0}, {1, 1, 1}};
    // The sets alternate, so the faces are not grouped by set as added and sorting has to move
    // some of them.
    std::vector<std::uint32_t> setOfFace = {1, 0, 1, 0};
    // The values differ from face to face, which lets a test recognise a face by its smoothing
    // bits after a sort has changed its index.
    std::vector<std::uint32_t> smoothing = {1, 2, 4, 8};
};

// Adds the shared arrays first and then the faces one at a time, since the index setters need both
// an existing face and an existing value to point at. Returns a raw pointer that the callers here
// give to a MeshHolder at once. The checks are EXPECT rather than ASSERT because a fatal
// googletest assertion returns without a value and so does not compile in a function that returns
// one.
template <typename Real>
MeshBase* buildFull(const FullMesh& m)
{
    MeshBase* mesh = createMesh(precisionOf<Real>);
    std::vector<float> xyz;
    for (const Vec3& p : m.recipe.positions)
        xyz.insert(xyz.end(), p.begin(), p.end());
    // Six positions, 12 bytes apart: three packed floats each. The input is float for both
    // precisions; the mesh stores it in its own.
    EXPECT_EQ(mesh->addVertices(xyz.data(), 6, 12), 6u);
    EXPECT_EQ(mesh->addNormals(m.normals.data(), 3), 3u);
    EXPECT_EQ(mesh->addUVs(m.uvs.data(), 6), 6u);
    EXPECT_EQ(mesh->addUV2s(m.uv2s.data(), 2), 2u);
    // The sets must exist before the loop selects one, because setCurrentFaceSet refuses a set
    // index that is out of range.
    EXPECT_TRUE(mesh->addFaceSets(2));
    MeshCore& core = mesh->topology();
    // Smoothing groups are an optional face channel. It is added before the first face, so each
    // face added below has a slot for its value.
    EXPECT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
    for (std::uint32_t f = 0; f < 4; ++f) {
        // The current set and the current smoothing groups are state that addTriangle gives to the
        // new face, so both have to be set before the call. Setting them afterwards would shift
        // the values by one face.
        EXPECT_TRUE(mesh->setCurrentFaceSet(m.setOfFace[f]));
        core.currentSmoothingGroups = m.smoothing[f];
        std::uint32_t face = kNoIndex;
        const Tri& t = m.recipe.faces[f];
        EXPECT_TRUE(mesh->addTriangle(t[0], t[1], t[2], face));
        // Faces are numbered in the order they are added while no slot is free. The index calls
        // below use f on the strength of this.
        EXPECT_EQ(face, f);
        const Tri& n = m.normalIndices[f];
        EXPECT_TRUE(mesh->setFaceNormalIndices(f, n[0], n[1], n[2]));
        EXPECT_TRUE(mesh->setFaceUVIndices(f, t[0], t[1], t[2]));  // one texture coordinate per vertex
        const Tri& u = m.uv2Indices[f];
        EXPECT_TRUE(mesh->setFaceUV2Indices(f, u[0], u[1], u[2]));
    }
    return mesh;
}

// Reads the raw position array past the getters. Real must match the mesh's precision, since the
// cast from the untyped pointer is not checked. Components lie three to a vertex without padding:
// vertex 4, component 1 is element 13.
template <typename Real>
Real storedComponent(const MeshBase& mesh, std::uint32_t v, int k)
{
    return static_cast<const Real*>(mesh.positionData())[3 * v + k];
}

}  // namespace

TYPED_TEST(MeshAccessTest, BuildAndReadEveryArrayBack)
{
    const FullMesh m;
    MeshHolder mesh(buildFull<TypeParam>(m));
    MeshCore& core = mesh.core();
    // Stop here if the topology is inconsistent; the checks below would then report consequences
    // rather than the cause.
    ASSERT_TRUE(invariantsHold(core));

    // Counts.
    EXPECT_TRUE(mesh->isCompact());
    EXPECT_EQ(mesh->vertexCount(), 6u);
    EXPECT_EQ(mesh->faceCount(), 4u);
    EXPECT_EQ(mesh->cornerCount(), 12u);
    EXPECT_EQ(mesh->precision, precisionOf<TypeParam>);
    EXPECT_EQ(mesh->positionType, sizeof(TypeParam) == 8 ? 5 : 4);

    // Positions: raw array in the mesh's precision, and both getters.
    for (std::uint32_t v = 0; v < 6; ++v) {
        // Both getters work in either precision, so a double mesh is also read as float and a
        // float mesh as double.
        float p[3];
        double d[3];
        ASSERT_TRUE(mesh->getPosition(v, p));
        ASSERT_TRUE(mesh->getPositionD(v, d));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p[k], m.recipe.positions[v][k]);
            EXPECT_EQ(d[k], double(m.recipe.positions[v][k]));
            // The raw array is compared in the stored type. This catches a mesh that answers its
            // getters correctly but stores positions in the wrong precision or layout.
            EXPECT_EQ(storedComponent<TypeParam>(*mesh.mesh, v, k), TypeParam(m.recipe.positions[v][k]));
        }
    }

    // Faces, corners, twins, smoothing groups.
    const std::uint32_t* indices = mesh->vertexIndexData();
    for (std::uint32_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(::testing::Message() << "face " << f);
        const Tri& t = m.recipe.faces[f];
        std::uint32_t a, b, c;
        ASSERT_TRUE(mesh->getFaceVertices(f, a, b, c));
        // The extra parentheses are needed: the preprocessor would otherwise split the macro
        // argument at the commas inside the braces.
        EXPECT_EQ((Tri{a, b, c}), t);
        ASSERT_TRUE(mesh->getFaceCorners(f, a, b, c));
        // Corners are numbered three to a face in face order, so face 2 owns corners 6, 7 and 8.
        // Much of the test relies on this numbering.
        EXPECT_EQ((Tri{a, b, c}), (Tri{3 * f, 3 * f + 1, 3 * f + 2}));
        std::uint32_t bits = 0;
        ASSERT_TRUE(mesh->getFaceSmoothingGroups(f, bits));
        EXPECT_EQ(bits, m.smoothing[f]);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t corner = 3 * f + k;
            EXPECT_EQ(indices[corner], t[k]);
            std::uint32_t from, to, face;
            ASSERT_TRUE(mesh->getCornerEdge(corner, from, to));
            EXPECT_EQ(from, t[k]);
            // A corner stands for the edge from its own vertex to the next one in the face. The
            // modulo closes the loop: corner 2 runs from the third vertex back to the first.
            EXPECT_EQ(to, t[(k + 1) % 3]);
            ASSERT_TRUE(mesh->getCornerFace(corner, face));
            EXPECT_EQ(face, f);
            // The twin is the corner of the other face on the reversed edge.
            const CornerId reverse = halfEdge(core, to, from);
            std::uint32_t twin = kNoIndex;
            // The return value itself tells whether the edge has a neighbour, so a border edge
            // must answer false and not just leave twin alone.
            EXPECT_EQ(mesh->getTwinCorner(corner, twin), reverse.valid());
            if (reverse.valid()) {
                EXPECT_EQ(twin, reverse.packed());
            }
        }
    }

    // Indexed normals and texture coordinates.
    EXPECT_TRUE(mesh->hasNormals());
    EXPECT_TRUE(mesh->hasUVs());
    EXPECT_TRUE(mesh->hasUV2s());
    EXPECT_TRUE(mesh->hasTextureCoordinates());
    EXPECT_TRUE(mesh->hasIndexedAttributes());
    // Indexed and per-vertex attributes are separate stores. buildFull fills just the indexed
    // ones, so the per-vertex query must answer false.
    EXPECT_FALSE(mesh->hasVertexAttributes());
    ASSERT_EQ(mesh->normalCount(), 3u);
    ASSERT_EQ(mesh->uvCount(), 6u);
    ASSERT_EQ(mesh->uv2Count(), 2u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        float x, y, z;
        ASSERT_TRUE(mesh->getNormal(i, x, y, z));
        EXPECT_EQ((Vec3{x, y, z}), (Vec3{m.normals[3 * i], m.normals[3 * i + 1], m.normals[3 * i + 2]}));
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
        float u, v;
        ASSERT_TRUE(mesh->getUV(i, u, v));
        EXPECT_EQ(u, m.uvs[2 * i]);
        EXPECT_EQ(v, m.uvs[2 * i + 1]);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        float u, v;
        ASSERT_TRUE(mesh->getUV2(i, u, v));
        EXPECT_EQ(u, m.uv2s[2 * i]);
        EXPECT_EQ(v, m.uv2s[2 * i + 1]);
    }
    for (std::uint32_t f = 0; f < 4; ++f) {
        std::uint32_t a, b, c;
        ASSERT_TRUE(mesh->getFaceNormalIndices(f, a, b, c));
        EXPECT_EQ((Tri{a, b, c}), m.normalIndices[f]);
        ASSERT_TRUE(mesh->getFaceUVIndices(f, a, b, c));
        // buildFull passed the face's vertex numbers as its texture coordinate indices, hence the
        // comparison with the recipe's faces.
        EXPECT_EQ((Tri{a, b, c}), m.recipe.faces[f]);
        ASSERT_TRUE(mesh->getFaceUV2Indices(f, a, b, c));
        EXPECT_EQ((Tri{a, b, c}), m.uv2Indices[f]);
    }

    // Face sets: counts before the sort, contiguous ranges after it.
    EXPECT_TRUE(mesh->hasFaceSets());
    EXPECT_EQ(mesh->faceSetCount(), 2u);
    EXPECT_EQ(mesh->faceSetFaceCount(0), 2u);
    // The corner count is three times the face count: two faces in set 1 give 6.
    EXPECT_EQ(mesh->faceSetCornerCount(1), 6u);
    EXPECT_FALSE(mesh->faceSetsSorted());
    // A first face or an index pointer has a meaning only when a set's faces lie together. Until
    // the sort the mesh answers kNoIndex and null, although the counts above are already right.
    EXPECT_EQ(mesh->faceSetFirstFace(0), kNoIndex);
    EXPECT_EQ(mesh->faceSetVertexIndexData(0), nullptr);
    for (std::uint32_t f = 0; f < 4; ++f) {
        std::uint32_t set;
        ASSERT_TRUE(mesh->getFaceSet(f, set));
        EXPECT_EQ(set, m.setOfFace[f]);
    }
    // The sort has to move faces here, yet this list must come out equal afterwards, so
    // triangles() compares the faces without regard to their order in the mesh.
    const std::vector<Tri> before = triangles(core);
    mesh->sortFacesByFaceSet();
    EXPECT_TRUE(mesh->faceSetsSorted());
    EXPECT_EQ(triangles(core), before);
    EXPECT_TRUE(invariantsHold(core));
    for (std::uint32_t s = 0; s < 2; ++s) {
        const std::uint32_t first = mesh->faceSetFirstFace(s);
        // Two faces per set: set 0 takes faces 0 and 1, set 1 takes faces 2 and 3.
        EXPECT_EQ(first, 2 * s);
        // A set's index data is a pointer into the mesh's one index array, not a copy. For set 1
        // it starts 6 entries in.
        EXPECT_EQ(mesh->faceSetVertexIndexData(s), mesh->vertexIndexData() + 3 * first);
        for (std::uint32_t f = first; f < first + 2; ++f) {
            std::uint32_t set, bits, a, b, c, na, nb, nc;
            ASSERT_TRUE(mesh->getFaceSet(f, set));
            EXPECT_EQ(set, s);
            // Attributes moved with their face: find the face's original
            // index by its smoothing bits.
            ASSERT_TRUE(mesh->getFaceSmoothingGroups(f, bits));
            const std::uint32_t original =
                std::uint32_t(std::find(m.smoothing.begin(), m.smoothing.end(), bits) - m.smoothing.begin());
            // When no value matches, std::find gives the end and original becomes 4. Stop before
            // it is used as an index below.
            ASSERT_LT(original, 4u);
            ASSERT_TRUE(mesh->getFaceVertices(f, a, b, c));
            EXPECT_EQ((Tri{a, b, c}), m.recipe.faces[original]);
            ASSERT_TRUE(mesh->getFaceNormalIndices(f, na, nb, nc));
            // The normal indices must travel with the face. If the sort moved the corners but not
            // this channel, the face found by its smoothing bits would show another face's
            // normals.
            EXPECT_EQ((Tri{na, nb, nc}), m.normalIndices[original]);
        }
    }
}

TYPED_TEST(MeshAccessTest, PerVertexAttributesWithStrides)
{
    MeshHolder mesh(createMesh(precisionOf<TypeParam>));
    // Positions padded to 16 bytes; a stride below 12 means tightly packed.
    const float padded[12] = {0, 0, 0, 99, 1, 0, 0, 99, 0, 1, 0, 99};
    ASSERT_EQ(mesh->addVertices(padded, 3, 16), 3u);
    const float packed[6] = {5, 5, 5, 6, 6, 6};
    // The stride of 4 is below one position's 12 bytes and is replaced by 12. Taken literally, the
    // second vertex would read 5, 5, 6 instead of 6, 6, 6.
    ASSERT_EQ(mesh->addVertices(packed, 2, 4), 2u);
    EXPECT_EQ(mesh->addVertices(nullptr, 5, 12), 0u);
    float p[3];
    ASSERT_TRUE(mesh->getPosition(2, p));
    EXPECT_EQ((Vec3{p[0], p[1], p[2]}), (Vec3{0, 1, 0}));
    // Vertices are appended: the second batch starts at 3, so its last vertex is 4.
    ASSERT_TRUE(mesh->getPosition(4, p));
    EXPECT_EQ((Vec3{p[0], p[1], p[2]}), (Vec3{6, 6, 6}));
    const std::uint32_t n = mesh->vertexCount();
    // Three and two vertices. The call with a null pointer added none, although it asked for five.
    ASSERT_EQ(n, 5u);

    // Normals must match the vertex count exactly.
    std::vector<float> normals;
    // Six normals for five vertices, so the call that passes n + 1 fails because of its count and
    // not because it runs past the input. Each z is the vertex number, which makes a misplaced
    // normal visible.
    for (std::uint32_t i = 0; i < 6; ++i)
        normals.insert(normals.end(), {0.0f, 0.0f, float(i), -1.0f});  // padded to 16 bytes
    EXPECT_FALSE(mesh->setVertexNormals(normals.data(), n + 1, 16));
    EXPECT_FALSE(mesh->setVertexNormals(nullptr, n, 16));
    // Neither refused call may leave an empty normal channel behind; with no channel the component
    // size is 0 and the data pointer is null.
    EXPECT_EQ(mesh->vertexNormalComponentSize(), 0u);
    EXPECT_EQ(mesh->vertexNormalData(), nullptr);
    ASSERT_TRUE(mesh->setVertexNormals(normals.data(), n, 16));
    EXPECT_FALSE(mesh->setVertexNormals(normals.data(), n, 16));  // exists already
    // Four bytes per component: vertex normals are floats even when the positions are doubles.
    EXPECT_EQ(mesh->vertexNormalComponentSize(), 4u);
    EXPECT_TRUE(mesh->hasVertexNormals());
    EXPECT_TRUE(mesh->hasVertexAttributes());
    for (std::uint32_t i = 0; i < n; ++i) {
        float v[3];
        ASSERT_TRUE(mesh->getVertexNormal(i, v));
        EXPECT_EQ(v[2], float(i));
        // The 16-byte input is stored without its padding, three floats per vertex.
        EXPECT_EQ(static_cast<const float*>(mesh->vertexNormalData())[3 * i + 2], float(i));
    }

    // Texture coordinates accept more values than vertices and copy n_v.
    std::vector<float> uvs;
    for (std::uint32_t i = 0; i < 6; ++i)
        uvs.insert(uvs.end(), {float(i), -float(i)});
    // Four pairs for five vertices are too few and are refused, whereas the six passed next are
    // accepted.
    EXPECT_FALSE(mesh->setVertexUVs(uvs.data(), n - 1, 8));
    ASSERT_TRUE(mesh->setVertexUVs(uvs.data(), n + 1, 3));  // stride below 8: packed
    ASSERT_TRUE(mesh->setVertexUV2s(uvs.data(), n + 1, 8));
    for (std::uint32_t i = 0; i < n; ++i) {
        float t[2];
        ASSERT_TRUE(mesh->getVertexUV(i, t));
        EXPECT_EQ(t[0], float(i));
        EXPECT_EQ(mesh->vertexUVData()[2 * i + 1], -float(i));
        ASSERT_TRUE(mesh->getVertexUV2(i, t));
        EXPECT_EQ(t[1], -float(i));
        EXPECT_EQ(mesh->vertexUV2Data()[2 * i], float(i));
    }
    const float newUV[2] = {7, 8};
    ASSERT_TRUE(mesh->setVertexUV(1, newUV));
    ASSERT_TRUE(mesh->setVertexUV2(2, newUV));
    float t[2];
    ASSERT_TRUE(mesh->getVertexUV(1, t));
    EXPECT_EQ(t[1], 8.0f);
    ASSERT_TRUE(mesh->getVertexUV2(2, t));
    EXPECT_EQ(t[0], 7.0f);

    // A byte form of the normals blocks single-normal edits.
    MeshCore& core = mesh.core();
    // Adds the byte channel next to the float normals that are already there, so for the next few
    // lines the mesh holds both forms.
    ASSERT_TRUE(core.vertexChannels.addByte3Channel(core.vertexNormalBytes, tags::NormalBytes));
    const float up[3] = {0, 1, 0};
    EXPECT_FALSE(mesh->setVertexNormal(0, up));
    // This drops the float form and leaves the bytes. The second call therefore fails, the
    // component size falls from 4 to 1, and the data pointer now leads to the byte channel.
    ASSERT_TRUE(mesh->removeVertexNormals());
    EXPECT_FALSE(mesh->removeVertexNormals());
    EXPECT_EQ(mesh->vertexNormalComponentSize(), 1u);
    EXPECT_EQ(mesh->vertexNormalData(), core.vertexNormalBytes.data);
    EXPECT_FALSE(mesh->setVertexNormals(normals.data(), n, 16));  // '#Nb' exists

    ASSERT_TRUE(mesh->removeVertexUVs());
    ASSERT_TRUE(mesh->removeVertexUV2s());
    EXPECT_EQ(mesh->vertexUVData(), nullptr);
    EXPECT_EQ(mesh->vertexUV2Data(), nullptr);
    EXPECT_FALSE(mesh->removeVertexUVs());
}

// Every check of the interface: the call fails and the mesh stays as it was.
TYPED_TEST(MeshAccessTest, RejectedArgumentsChangeNothing)
{
    using Call = bool (*)(MeshBase&);
    struct Case {
        const char* name;
        Call call;
    };
    const Case cases[] = {
        {"triangle with a repeated vertex",
         [](MeshBase& m) {
             std::uint32_t f;
             return m.addTriangle(0, 0, 1, f);
         }},
        {"triangle with a vertex out of range",
         [](MeshBase& m) {
             std::uint32_t f;
             return m.addTriangle(0, 1, 6, f);
         }},
        {"position out of range",
         [](MeshBase& m) {
             float p[3];
             return m.getPosition(6, p);
         }},
        {"double position out of range",
         [](MeshBase& m) {
             double p[3];
             return m.getPositionD(6, p);
         }},
        {"corner edge out of range",
         [](MeshBase& m) {
             std::uint32_t a, b;
             return m.getCornerEdge(12, a, b);
         }},
        {"twin of an open corner",
         [](MeshBase& m) {
             std::uint32_t t;
             // Corner 0 is the edge from 0 to 1 on the outer border, so it is a valid corner that
             // has no twin.
             return m.getTwinCorner(0, t);
         }},
        {"corner face out of range",
         [](MeshBase& m) {
             std::uint32_t f;
             return m.getCornerFace(12, f);
         }},
        {"face vertices out of range",
         [](MeshBase& m) {
             std::uint32_t a, b, c;
             return m.getFaceVertices(4, a, b, c);
         }},
        {"face corners out of range",
         [](MeshBase& m) {
             std::uint32_t a, b, c;
             return m.getFaceCorners(4, a, b, c);
         }},
        {"smoothing groups out of range",
         [](MeshBase& m) {
             std::uint32_t s;
             return m.getFaceSmoothingGroups(4, s);
         }},
        {"normal index out of range", [](MeshBase& m) { return m.setFaceNormalIndices(0, 0, 1, 3); }},
        {"normal indices of a face out of range", [](MeshBase& m) { return m.setFaceNormalIndices(4, 0, 0, 0); }},
        {"normal out of range",
         [](MeshBase& m) {
             float x, y, z;
             return m.getNormal(3, x, y, z);
         }},
        {"texture coordinate index out of range", [](MeshBase& m) { return m.setFaceUVIndices(0, 0, 6, 0); }},
        {"second texture coordinate index out of range", [](MeshBase& m) { return m.setFaceUV2Indices(0, 2, 0, 0); }},
        {"texture coordinate out of range",
         [](MeshBase& m) {
             float u, v;
             return m.getUV(6, u, v);
         }},
        {"create existing normals", [](MeshBase& m) { return m.createNormals(4); }},
        {"create existing texture coordinates", [](MeshBase& m) { return m.createUVs(4); }},
        {"create existing second texture coordinates", [](MeshBase& m) { return m.createUV2s(4); }},
        {"vertex normal without '#N'",
         [](MeshBase& m) {
             float n[3];
             return m.getVertexNormal(0, n);
         }},
        {"set vertex normal without '#N'",
         [](MeshBase& m) {
             const float n[3] = {};
             return m.setVertexNormal(0, n);
         }},
        {"vertex texture coordinate without '#UV'",
         [](MeshBase& m) {
             float t[2];
             return m.getVertexUV(0, t);
         }},
        {"set vertex texture coordinate without '#UV'",
         [](MeshBase& m) {
             const float t[2] = {};
             return m.setVertexUV(0, t);
         }},
        {"remove absent vertex normals", [](MeshBase& m) { return m.removeVertexNormals(); }},
        {"remove absent vertex texture coordinates", [](MeshBase& m) { return m.removeVertexUV2s(); }},
        {"current face set out of range", [](MeshBase& m) { return m.setCurrentFaceSet(2); }},
        {"zero face sets", [](MeshBase& m) { return m.addFaceSets(0); }},
        {"too many face sets", [](MeshBase& m) { return m.addFaceSets(0x3FFFFFFF); }},
        {"face set of a face out of range",
         [](MeshBase& m) {
             std::uint32_t s;
             return m.getFaceSet(4, s);
         }},
        {"edge flags without '#B'",
         [](MeshBase& m) {
             std::uint8_t b;
             return m.getCornerEdgeFlags(0, b);
         }},
        {"face edge flags without '#B'",
         [](MeshBase& m) {
             std::uint8_t a, b, c;
             return m.getFaceEdgeFlags(0, a, b, c);
         }},
    };
    const FullMesh m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(buildFull<TypeParam>(m));
        MeshCore& core = mesh.core();
        const std::vector<Tri> faces = triangles(core);
        const std::uint32_t normals = mesh->normalCount(), uvs = mesh->uvCount(), sets = mesh->faceSetCount();
        // A copy rather than a pointer: a write made in place would alter both sides of the later
        // comparison. Twelve entries are four faces of three corners.
        std::vector<std::int32_t> normalIndex(core.normals->index.get<std::int32_t>(),
                                              core.normals->index.get<std::int32_t>() + 12);
        // Raise the derived bits so that a refused call which clears them anyway is noticed.
        // Losing them would mean needless recomputation for a mesh that did not change.
        core.flags |= MeshCore::DerivedMask;
        EXPECT_FALSE(c.call(*mesh.mesh));
        EXPECT_EQ(triangles(core), faces);
        EXPECT_EQ(mesh->vertexCount(), 6u);
        EXPECT_EQ(mesh->normalCount(), normals);
        EXPECT_EQ(mesh->uvCount(), uvs);
        EXPECT_EQ(mesh->faceSetCount(), sets);
        // Catches a half-done write. The row that passes 0, 1, 3 for face 0 has a bad third index
        // only; storing as it checks would change the face from 0, 0, 0 to 0, 1, 0 before failing.
        EXPECT_EQ(std::vector<std::int32_t>(core.normals->index.get<std::int32_t>(),
                                            core.normals->index.get<std::int32_t>() + 12),
                  normalIndex);
        EXPECT_EQ(core.flags & MeshCore::DerivedMask, MeshCore::DerivedMask);
    }
}

// Which operations clear the derived-data bits (edge flags, used vertices,
// curvature): every edit of topology, normals or texture coordinates, except
// building vertices, creating the indexed normals and dropping the second
// texture coordinates. Removing vertex normals also clears
// VertexNormalsComputed.
TYPED_TEST(MeshAccessTest, DerivedDataBitsTable)
{
    using Call = void (*)(MeshBase&);
    struct Case {
        const char* name;
        Call call;
        // The bits the operation must clear. Those raised before the call and not named here must
        // survive it.
        std::uint32_t clearedBits;
    };
    constexpr std::uint32_t D = MeshCore::DerivedMask;
    const Case cases[] = {
        {"addVertex",
         [](MeshBase& m) {
             std::uint32_t v;
             m.addVertex(1, 2, 3, v);
         },
         0},
        {"addVertices",
         [](MeshBase& m) {
             const float p[6] = {};
             m.addVertices(p, 2, 12);
         },
         0},
        {"addTriangle",
         [](MeshBase& m) {
             std::uint32_t f;
             m.addTriangle(2, 5, 0, f);
         },
         D},
        {"addTriangles",
         [](MeshBase& m) {
             const std::uint32_t t[3] = {2, 5, 0};
             m.addTriangles(t, 1);
         },
         D},
        {"setVertexNormals",
         [](MeshBase& m) {
             const float n[18] = {};
             m.setVertexNormals(n, 6, 12);
         },
         D},
        {"removeVertexNormals",
         [](MeshBase& m) {
             const float n[18] = {};
             m.setVertexNormals(n, 6, 12);
             // setVertexNormals has just cleared the derived bits, so they are raised again.
             // Otherwise the row could not tell whether the removal clears them itself.
             m.topology().flags |= MeshCore::VertexNormalsMask;
             m.removeVertexNormals();
         },
         MeshCore::VertexNormalsMask},
        {"createNormals (already there: fails)", [](MeshBase& m) { m.createNormals(1); }, 0},
        {"addNormals",
         [](MeshBase& m) {
             const float n[3] = {};
             m.addNormals(n, 1);
         },
         D},
        {"addNormal",
         [](MeshBase& m) {
             std::uint32_t i;
             m.addNormal(0, 0, 1, i);
         },
         D},
        {"setFaceNormalIndices", [](MeshBase& m) { m.setFaceNormalIndices(0, 1, 1, 1); }, D},
        {"removeNormals", [](MeshBase& m) { m.removeNormals(); }, D},
        {"setVertexUVs",
         [](MeshBase& m) {
             const float t[12] = {};
             m.setVertexUVs(t, 6, 8);
         },
         D},
        {"addUVs",
         [](MeshBase& m) {
             const float t[2] = {};
             m.addUVs(t, 1);
         },
         D},
        {"addUV",
         [](MeshBase& m) {
             std::uint32_t i;
             m.addUV(0, 0, i);
         },
         D},
        {"setFaceUVIndices", [](MeshBase& m) { m.setFaceUVIndices(0, 1, 1, 1); }, D},
        {"removeUVs", [](MeshBase& m) { m.removeUVs(); }, D},
        {"setVertexUV2s",
         [](MeshBase& m) {
             const float t[12] = {};
             m.setVertexUV2s(t, 6, 8);
         },
         D},
        {"addUV2",
         [](MeshBase& m) {
             std::uint32_t i;
             m.addUV2(0, 0, i);
         },
         D},
        {"setFaceUV2Indices", [](MeshBase& m) { m.setFaceUV2Indices(0, 1, 1, 1); }, D},
        {"removeUV2s", [](MeshBase& m) { m.removeUV2s(); }, 0},
        {"getters",
         [](MeshBase& m) {
             std::uint32_t a, b, c;
             m.getFaceVertices(0, a, b, c);
             m.faceCount();
         },
         0},
    };
    const FullMesh m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(buildFull<TypeParam>(m));
        MeshCore& core = mesh.core();
        // Raise more than the derived bits. FaceNormals and the remaining vertex normal bits show
        // that an edit clears no more than its row says.
        core.flags |= MeshCore::VertexNormalsMask | MeshCore::FaceNormals;
        c.call(*mesh.mesh);
        const std::uint32_t expected = (MeshCore::VertexNormalsMask | MeshCore::FaceNormals) & ~c.clearedBits;
        // The whole flag word is compared, so a bit raised by the operation fails the row just as
        // a wrongly cleared one does. This also needs buildFull to leave no further flags set.
        EXPECT_EQ(core.flags, expected);
    }

    // createUVs and createUV2s on a mesh without them clear too; createNormals
    // does not.
    MeshHolder bare(buildMesh<TypeParam>(grid(1, 1)));
    // Assigned, not or-ed, so the word holds nothing but D and must be exactly 0 once cleared.
    // createNormals leaves it as it is, so createUVs can follow without raising it again.
    bare.core().flags = D;
    ASSERT_TRUE(bare->createNormals(4));
    EXPECT_EQ(bare.core().flags, D);
    ASSERT_TRUE(bare->createUVs(4));
    EXPECT_EQ(bare.core().flags, 0u);
    bare.core().flags = D;
    ASSERT_TRUE(bare->createUV2s(4));
    EXPECT_EQ(bare.core().flags, 0u);
}

// The face limit: addTriangle refuses at it; addTriangles stops at it and
// still clears the derived bits for the faces it did add.
TYPED_TEST(MeshAccessTest, FaceLimit)
{
    MeshHolder mesh(buildMesh<TypeParam>(grid(1, 1)));
    MeshCore& core = mesh.core();
    // The number of faces really stored. faceCount is about to be overwritten, so this is the base
    // for the slot checks.
    const std::uint32_t realCount = core.faceCount;
    const std::uint32_t triples[9] = {1, 2, 3, 0, 1, 3, 0, 3, 2};

    // Pretend the core is full (the counts alone decide).
    core.faceCount = MeshCore::kFaceLimit;
    core.flags = MeshCore::DerivedMask;
    std::uint32_t face = kNoIndex;
    EXPECT_FALSE(mesh->addTriangle(1, 2, 3, face));
    EXPECT_EQ(mesh->addTriangles(triples, 3), 0u);
    // faceSlotCount was not forged, so it shows that neither refused call took a slot.
    EXPECT_EQ(core.faceSlotCount, realCount);

    // One below the limit: the first triple is added, then the loop stops.
    core.faceCount = MeshCore::kFaceLimit - 1;
    core.flags = MeshCore::DerivedMask;
    // There is room for one of the three triples. The return value counts the faces added, so a
    // caller sees the shortfall by comparing it with the number asked for.
    EXPECT_EQ(mesh->addTriangles(triples, 3), 1u);
    EXPECT_EQ(core.faceCount, MeshCore::kFaceLimit);
    EXPECT_EQ(core.flags & MeshCore::DerivedMask, 0u);
    EXPECT_EQ(core.faceSlotCount, realCount + 1);
    // No face was removed, so each slot holds a live face and the slot count is the true face
    // count: realCount + 1.
    core.faceCount = core.faceSlotCount;  // back to the truth before destruction
    EXPECT_TRUE(invariantsHold(core));
}

TYPED_TEST(MeshAccessTest, AddTrianglesSkipsInvalidTriples)
{
    // The nine positions of a 2 x 2 grid and no faces. Valid vertices are 0 to 8, which makes 9
    // the first one out of range.
    MeshHolder mesh(buildMesh<TypeParam>({grid(2, 2).positions, {}}));
    const std::uint32_t triples[] = {
        0, 1, 4,  // ok
        0, 0, 4,  // repeated vertex
        1, 2, 9,  // out of range
        0, 4, 3,  // ok
        5, 5, 5,  // repeated
        4, 5, 8,  // ok
    };
    // A bad triple is skipped and does not end the loop: the fourth and sixth triples are still
    // added after the bad ones before them. The result counts the faces added, not the triples
    // read.
    EXPECT_EQ(mesh->addTriangles(triples, 6), 3u);
    EXPECT_EQ(triangles(mesh.core()), canonical({{0, 1, 4}, {0, 4, 3}, {4, 5, 8}}));
    EXPECT_EQ(mesh->addTriangles(nullptr, 3), 0u);
    EXPECT_TRUE(invariantsHold(mesh.core()));
}

// A mesh with a free face slot: the counting getters answer 0, getters of
// live faces still answer, a free slot never hands out its free-list link
// as a vertex, and the edge analysis does nothing.
TYPED_TEST(MeshAccessTest, MeshWithFreeSlot)
{
    MeshHolder mesh(buildMesh<TypeParam>(grid(2, 1)));
    MeshCore& core = mesh.core();
    core.removeFace(1);
    // The order of removal matters. The slot freed last points at the one freed before it, so slot
    // 0 holds a real link to 1, a number that would pass for a vertex.
    core.removeFace(0);  // slot 0's link now names slot 1
    EXPECT_FALSE(mesh->isCompact());
    // Two faces are still alive in the core. The interface answers 0 so that a caller looping up
    // to the count does not run over free slots.
    EXPECT_EQ(mesh->faceCount(), 0u);
    EXPECT_EQ(mesh->cornerCount(), 0u);
    std::uint32_t a, b, c;
    EXPECT_FALSE(mesh->getFaceVertices(0, a, b, c));
    // Corner 1 belongs to face 0, whose slot is free, so the edge is refused although the corner
    // number is small enough.
    EXPECT_FALSE(mesh->getCornerEdge(1, a, b));
    // Faces 2 and 3 are live but not below n_f = 2: out of range; face 1 is free.
    EXPECT_FALSE(mesh->getFaceVertices(1, a, b, c));
    EXPECT_FALSE(mesh->getFaceVertices(2, a, b, c));

    // The boundary pass does not run on a mesh with free slots: no '#B'.
    EXPECT_TRUE(mesh->analyzeEdges(true));
    EXPECT_FALSE(core.edgeFlags.isBound());

    // Moves the two live faces down into slots 0 and 1. Face 1, refused above, can now be read,
    // and the count is 2 again.
    core.compactFacesAndChannels();
    EXPECT_EQ(mesh->faceCount(), 2u);
    ASSERT_TRUE(mesh->getFaceVertices(1, a, b, c));
}

TYPED_TEST(MeshAccessTest, HasRenderNormalsTable)
{
    struct Case {
        const char* name;
        // The state to set up. Each row has exactly one kind of normals, so the answer shows which
        // kind the mesh looks at.
        bool ring, smoothing, indexedUVs, vertexNormals, indexedNormals;
        bool expected;
    };
    // The rows fix an order of decision. With a duplicate ring channel the vertex normals count,
    // even if smoothing groups and indexed texture coordinates are present as well. Without it,
    // either of those two makes the indexed normals count. With none of the three it is the vertex
    // normals again.
    const Case cases[] = {
        {"plain mesh with vertex normals", false, false, false, true, false, true},
        {"plain mesh with indexed normals only", false, false, false, false, true, false},
        {"smoothing groups: indexed normals count", false, true, false, false, true, true},
        {"smoothing groups: vertex normals do not", false, true, false, true, false, false},
        {"texture coordinates: indexed normals count", false, false, true, false, true, true},
        {"prepared mesh: vertex normals count", true, true, true, true, false, true},
        {"prepared mesh: indexed normals do not", true, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(buildMesh<TypeParam>(grid(1, 1)));
        MeshCore& core = mesh.core();
        if (c.ring) {
            // Adding the channel is enough to make the mesh count as prepared; no vertices are
            // linked in it.
            ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
        }
        if (c.smoothing) {
            ASSERT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
        }
        if (c.indexedUVs) {
            ASSERT_TRUE(mesh->createUVs(1));
        }
        if (c.vertexNormals) {
            // Four vertices of three floats. The zeros do not matter, because the query depends on
            // the presence of normals and not on their values.
            const float n[12] = {};
            ASSERT_TRUE(mesh->setVertexNormals(n, 4, 12));
        }
        if (c.indexedNormals) {
            ASSERT_TRUE(mesh->createNormals(1));
        }
        EXPECT_EQ(mesh->hasRenderNormals(), c.expected);
        EXPECT_EQ(mesh->hasDuplicateRings(), c.ring);
    }
}

TYPED_TEST(MeshAccessTest, BoundingBox)
{
    MeshHolder empty(createMesh(precisionOf<TypeParam>));
    float lo[3], hi[3];
    empty->computeBoundingBox(lo, hi);
    EXPECT_GT(lo[0], hi[0]);  // nothing to bound: min above max
    MeshHolder mesh(buildMesh<TypeParam>(octahedron()));
    // lo and hi still hold the inverted box of the empty mesh, so the call must overwrite both
    // rather than extend what it finds.
    mesh->computeBoundingBox(lo, hi);
    EXPECT_EQ((Vec3{lo[0], lo[1], lo[2]}), (Vec3{-1, -1, -1}));
    EXPECT_EQ((Vec3{hi[0], hi[1], hi[2]}), (Vec3{1, 1, 1}));
}

// Vertex numbers for positions. Vertices 2 and 5 are copies of one position
// (a '#Dup' ring), vertex 6 stands alone, vertex 7 has no face.
TYPED_TEST(MeshAccessTest, NumberVerticesForPositions)
{
    MeshRecipe recipe = grid(2, 1);
    recipe.positions.push_back({2, 0, 0});  // 6: a copy of 2, used
    recipe.positions.push_back({9, 9, 9});  // 7: unused
    // The third face uses 6 in place of 2. Vertex 2 thus has no face while its copy has one, the
    // case in which joining copies and skipping unused vertices conflict.
    recipe.faces = {{0, 1, 4}, {0, 4, 3}, {1, 6, 5}, {1, 5, 4}};
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    // Reused by each call below, so a call has to replace the earlier numbers completely.
    PooledArray<std::int32_t> out;
    std::uint32_t count = 0;

    // Without rings every vertex numbers itself.
    ASSERT_TRUE(mesh->numberVerticesForPositions(false, false, out, count));
    EXPECT_EQ(count, 8u);
    for (std::uint32_t v = 0; v < 8; ++v)
        EXPECT_EQ(out.items[v], std::int32_t(v));

    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    // A ring is a closed loop of links from copy to copy: 2 leads to 6 and 6 back to 2. A vertex
    // without copies holds kNoIndex. Both ends have to be written, or the loop would not close.
    ring[2] = 6;
    ring[6] = 2;  // vertex 2 has no face but is the smallest member

    struct Case {
        bool skipUnused, keepCopies;
        std::vector<std::int32_t> expected;
        // How many numbers were consumed, which can exceed the number of different ones. In the
        // first row 6 shares number 2, yet the count stays 8 and number 6 goes unused, so vertex 7
        // keeps 7.
        std::uint32_t count;
    };
    const Case cases[] = {
        // Joined: 6 takes 2's number; every vertex still consumes one.
        {false, false, {0, 1, 2, 3, 4, 5, 2, 7}, 8},
        // Copies kept apart.
        {false, true, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
        // Dense numbers without unused vertices: 2 is unused, so 6 must not
        // inherit its -1 but number itself.
        {true, false, {0, 1, -1, 2, 3, 4, 5, -1}, 6},
        {true, true, {0, 1, -1, 2, 3, 4, 5, -1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "skipUnused " << c.skipUnused << " keepCopies " << c.keepCopies);
        ASSERT_TRUE(mesh->numberVerticesForPositions(c.skipUnused, c.keepCopies, out, count));
        // The array has one entry per vertex, eight here, also when the numbers run only from 0 to
        // 5. Vertices left out are marked with -1.
        EXPECT_EQ(std::vector<std::int32_t>(out.items, out.items + out.count), c.expected);
        EXPECT_EQ(count, c.count);
    }

    // The documented example: vertex 5 a copy of vertex 2 (both used).
    ring[2] = 5;
    ring[5] = 2;
    // Vertex 6 leaves the ring. If it still led to 2, it would point into a loop that no longer
    // leads back to it.
    ring[6] = kNoIndex;
    std::uint32_t face;
    // Gives vertex 2 a face, so now both copies are in use. The numbering must notice the new
    // face; with an outdated view of the used vertices, 2 would still get -1 and the comparison
    // with 5 below would fail.
    ASSERT_TRUE(mesh->addTriangle(1, 2, 5, face));
    ASSERT_TRUE(mesh->numberVerticesForPositions(false, false, out, count));
    EXPECT_EQ(out.items[5], 2);
    EXPECT_EQ(out.items[2], 2);
    EXPECT_EQ(out.items[6], 6);
    EXPECT_EQ(count, 8u);
    // Here a joined copy consumes no number: 0, 1, 2, 3, 4 keep theirs, 5 takes 2, 6 gets 5 and
    // the unused 7 gets -1. That gives 6, whereas the call without skipping counted 8.
    ASSERT_TRUE(mesh->numberVerticesForPositions(true, false, out, count));
    EXPECT_EQ(out.items[5], out.items[2]);
    EXPECT_EQ(out.items[7], -1);
    EXPECT_EQ(count, 6u);  // 0 1 2(=5) 3 4 6
}

// Edge-flag getters over a '#B' channel the boundary pass made and the test
// then filled with known bytes, and the bucket readers over hand-made class
// lists.
TYPED_TEST(MeshAccessTest, EdgeFlagsAndEdgeClassBuckets)
{
    const FullMesh m;
    MeshHolder mesh(buildFull<TypeParam>(m));
    // Sorting comes first because the flag pointers per face set, like the index pointers, need
    // each set's faces to lie together.
    mesh->sortFacesByFaceSet();
    ASSERT_TRUE(mesh->analyzeEdges(false));
    MeshCore& core = mesh.core();
    // Overwrites the computed flags with corner number plus one. A getter's answer then tells
    // which corner it read, and no byte is 0. Twelve corners keep the values well inside a byte.
    for (std::uint32_t p = 0; p < 3 * core.faceCount; ++p)
        core.edgeFlags.get<std::uint8_t>()[p] = std::uint8_t(p + 1);

    std::uint8_t a, b, c;
    ASSERT_TRUE(mesh->getCornerEdgeFlags(4, a));
    EXPECT_EQ(a, 5);
    EXPECT_FALSE(mesh->getCornerEdgeFlags(12, a));
    // Face 2 owns corners 6 to 8, which hold 7, 8 and 9.
    ASSERT_TRUE(mesh->getFaceEdgeFlags(2, a, b, c));
    EXPECT_EQ((std::array<int, 3>{a, b, c}), (std::array<int, 3>{7, 8, 9}));
    EXPECT_FALSE(mesh->getFaceEdgeFlags(4, a, b, c));
    ASSERT_NE(mesh->edgeFlagData(), nullptr);
    // Set 1 starts at face 2, so its flags start at corner 6. Set 2 does not exist and gives null.
    EXPECT_EQ(mesh->faceSetEdgeFlags(1), mesh->edgeFlagData() + 6);
    EXPECT_EQ(mesh->faceSetEdgeFlags(2), nullptr);
    std::uint32_t face;
    ASSERT_TRUE(mesh->addTriangle(2, 5, 0, face));  // unsorted now
    // The edge flag channel has not been removed yet. The null comes from the lost sort order,
    // which leaves a set without one contiguous range.
    EXPECT_EQ(mesh->faceSetEdgeFlags(0), nullptr);
    mesh->removeEdgeFlags();
    EXPECT_EQ(mesh->edgeFlagData(), nullptr);
    EXPECT_FALSE(mesh.core().flags & MeshCore::EdgeFlagsDone);

    // Buckets: no lists, then lists with two face-set records.
    EXPECT_EQ(mesh->edgeClassListsValid(), 0u);
    EXPECT_EQ(mesh->edgeClassData(), nullptr);
    EXPECT_EQ(mesh->edgeClassEntries(0, 0), nullptr);
    EXPECT_EQ(mesh->edgeClassCount(0, 0), 0u);
    EXPECT_EQ(mesh->edgeClassTotal(0), 0u);
    EdgeClassLists* lists = createEdgeClassLists();
    ASSERT_NE(lists, nullptr);
    mesh->edgeClasses = lists;  // the mesh frees it
    // The test writes nothing to classOf, so createEdgeClassLists must have filled it. The masked
    // index in the next check is 18.
    EXPECT_EQ(lists->classOf.items[26], EdgeClassMaterialBoundary);
    EXPECT_EQ(lists->classOf.items[26 & 0x12], EdgeClassSmoothingBoundary);
    EXPECT_EQ(lists->classOf.items[0], EdgeClassNone);
    for (std::uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(lists->entries.pushBack(EdgeClassLists::makeEntry(i, i + 10)));
    // set 0: two of class 0 at 0, one of class 3 at 2; set 1: two of class 3 at 3
    ASSERT_TRUE(lists->faceSetBuckets.pushBack({{2, 0, 0, 1, 0, 0}, {0, 2, 2, 2, 3, 3}}));
    ASSERT_TRUE(lists->faceSetBuckets.pushBack({{0, 0, 0, 2, 0, 0}, {3, 3, 3, 3, 5, 5}}));
    // The result is the number of entries, 2 + 1 for set 0 and 2 for set 1, and not a plain yes or
    // no.
    EXPECT_EQ(mesh->edgeClassListsValid(), 5u);
    EXPECT_EQ(mesh->edgeClassData(), lists->entries.items);
    EXPECT_EQ(mesh->edgeClassEntries(0, 0), lists->entries.items);
    EXPECT_EQ(mesh->edgeClassEntries(0, 3), lists->entries.items + 2);
    EXPECT_EQ(mesh->edgeClassEntries(1, 3), lists->entries.items + 3);
    // This bucket starts at entry 3, so its element 1 is entry 4, made from 4 and 14.
    EXPECT_EQ(EdgeClassLists::entryEnd(mesh->edgeClassEntries(1, 3)[1]), 14u);
    // The record does hold an offset for this bucket, 3, but its count is 0. The reader gives null
    // rather than a pointer to another class's entries.
    EXPECT_EQ(mesh->edgeClassEntries(1, 0), nullptr);  // empty bucket
    EXPECT_EQ(mesh->edgeClassEntries(2, 3), nullptr);  // no such set
    EXPECT_EQ(mesh->edgeClassEntries(0, 6), nullptr);  // no such class
    EXPECT_EQ(mesh->edgeClassCount(1, 3), 2u);
    EXPECT_EQ(mesh->edgeClassCount(0, 7), 0u);
    // With face sets the whole-mesh buckets are empty.
    EXPECT_EQ(mesh->edgeClassEntriesAll(3), nullptr);
    EXPECT_EQ(mesh->edgeClassTotal(3), 0u);
    // The buckets of the whole mesh have their own counts and offsets, apart from the records per
    // face set. Filling in class 2 by hand shows that they are read even while such records exist:
    // offset 0 is the first entry and the total is 5.
    lists->counts[2] = 5;
    lists->offsets[2] = 0;
    EXPECT_EQ(mesh->edgeClassEntriesAll(2), lists->entries.items);
    EXPECT_EQ(mesh->edgeClassTotal(2), 5u);
}
