// Face sets and the reordering of faces by set.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "model/FaceSet.h"
#include "model/MeshCore.h"

namespace {

using Tri = std::array<std::uint32_t, 3>;

::testing::AssertionResult topologyOk(const MeshCore& core)
{
    // On failure the report supplies the problem and the index where it was found. Returning an
    // AssertionResult puts both into the message of the ASSERT_TRUE or EXPECT_TRUE around the
    // call.
    TopologyReport report;
    if (core.checkTopology(&report))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report.problem << " (index " << report.index << ")";
}

// Vertices get no positions, as these tests look only at connectivity and attributes. A failed
// ASSERT here leaves just this helper; the calling test carries on.
void addVertices(MeshCoreF& core, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        ASSERT_NE(core.addVertex(), kNoIndex);
}

// Adds a face to set s (making s current first).
std::uint32_t addFaceInSet(MeshCoreF& core, std::uint32_t s, Tri t)
{
    // The set table has to exist already, so addFaceSetRecords must be called first. The set
    // number is written directly, and a new face joins whichever set is current.
    core.faceSets->current = s;
    return core.addTriangle(t[0], t[1], t[2]);
}

// The pointer is fetched anew on each call and should not be kept across added faces, since the
// channel's array can move when it grows.
const std::int32_t* setIndex(const MeshCore& core) { return core.faceSets->faceSetIndex.get<std::int32_t>(); }

Tri faceOf(const MeshCore& core, std::uint32_t f)
{
    Tri t{};
    EXPECT_TRUE(core.getFaceVertices(f, t[0], t[1], t[2]));
    return t;
}

std::uint32_t openEdges(const MeshCore& core)
{
    // A corner without a twin is an open half-edge. Moving faces renumbers twins but must neither
    // create nor lose one, so the tests compare this count before and after.
    std::uint32_t n = 0;
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
        n += core.twins.items[p] == kNoIndex ? 1u : 0u;
    return n;
}

}  // namespace

TEST(FaceSets, AddingSetsCreatesTheTableAndChannel)
{
    MeshCoreF core;
    addVertices(core, 4);
    ASSERT_NE(core.addTriangle(0, 1, 2), kNoIndex);  // before any set exists
    // A request for zero sets fails and does not leave an empty table behind.
    EXPECT_FALSE(core.addFaceSetRecords(0));
    EXPECT_EQ(core.faceSets, nullptr);
    EXPECT_FALSE(core.addFaceSetRecords(FaceSetTable::kMaxFaceSets + 1));

    ASSERT_TRUE(core.addFaceSetRecords(1));
    ASSERT_NE(core.faceSets, nullptr);
    EXPECT_EQ(core.faceSets->current, 0u);
    EXPECT_EQ(core.faceSetCount(), 1u);
    // The face added earlier is not counted in the new record, even though it reads as belonging
    // to set 0 below.
    EXPECT_EQ(core.faceSets->records.items[0].faceCount, 0u);
    EXPECT_EQ(core.faceSets->records.items[0].firstFace, kNoIndex);
    // The existing face reads set 0 from the channel default.
    EXPECT_EQ(setIndex(core)[0], 0);
    EXPECT_TRUE(core.faceChannels.hasChannel(tags::FaceSetIndex));

    // Further sets are appended, 1 + 2 = 3, and the current set stays the same.
    ASSERT_TRUE(core.addFaceSetRecords(2));
    EXPECT_EQ(core.faceSetCount(), 3u);
    EXPECT_EQ(core.faceSets->current, 0u);
    // 3 existing sets plus kMaxFaceSets - 2 would be one over the limit, so the limit applies to
    // the total and not to a single call.
    EXPECT_FALSE(core.addFaceSetRecords(FaceSetTable::kMaxFaceSets - 2));

    // The mark is forced on so that the next added face can be seen to clear it.
    core.faceSets->sorted = 1;
    ASSERT_EQ(addFaceInSet(core, 2, {1, 3, 2}), 1u);
    EXPECT_EQ(core.faceSets->records.items[2].faceCount, 1u);
    EXPECT_EQ(setIndex(core)[1], 2);
    EXPECT_EQ(core.faceSets->sorted, 0);
}

TEST(FaceSets, AlreadySortedMeshMovesNothing)
{
    MeshCoreF core;
    addVertices(core, 6);
    ASSERT_TRUE(core.addFaceSetRecords(3));
    ASSERT_NE(addFaceInSet(core, 0, {0, 1, 2}), kNoIndex);
    ASSERT_NE(addFaceInSet(core, 0, {1, 3, 2}), kNoIndex);
    ASSERT_NE(addFaceInSet(core, 2, {2, 3, 4}), kNoIndex);
    // Whole arrays are copied before the sort; equality afterwards means no face moved and no link
    // was renumbered.
    const std::vector<std::uint32_t> corners(core.cornerVertex.begin(), core.cornerVertex.end());
    const std::vector<std::uint32_t> twins(core.twins.begin(), core.twins.end());
    core.sortFacesByFaceSet();
    EXPECT_EQ(std::vector<std::uint32_t>(core.cornerVertex.begin(), core.cornerVertex.end()), corners);
    EXPECT_EQ(std::vector<std::uint32_t>(core.twins.begin(), core.twins.end()), twins);
    // Even when nothing has to move, the sort still sets the mark and fills in the first faces.
    EXPECT_EQ(core.faceSets->sorted, 1);
    EXPECT_EQ(core.faceSets->records.items[0].firstFace, 0u);
    // Set 1 is empty: its first face is where set 2 begins.
    EXPECT_EQ(core.faceSets->records.items[1].firstFace, 2u);
    // The start is the sum of the earlier counts: 2 faces in set 0 and none in set 1.
    EXPECT_EQ(core.faceSets->records.items[2].firstFace, 2u);
}

//   0 ---- 1 ---- 4
//    \ f0 / \ f2 /       faces added in set order 1, 0, 1, 0;
//     \  / f1 \ /  f3    every neighbour pair shares an edge, so the
//      2 ----- 3 -- 5    sort must carry twins between moved faces.
TEST(FaceSets, InterleavedSetsAreGroupedWithEverythingMovedAlong)
{
    MeshCoreF core;
    addVertices(core, 6);
    ASSERT_TRUE(core.addFaceSetRecords(2));
    // The list position is the original face number, which lets the checks after the sort look up
    // what each face should contain.
    const std::vector<std::pair<std::uint32_t, Tri>> faces = {{1, {0, 1, 2}},
                                                              {0, {1, 3, 2}},
                                                              {1, {1, 4, 3}},
                                                              {0, {4, 5, 3}}};
    for (const auto& [set, tri] : faces)
        ASSERT_NE(addFaceInSet(core, set, tri), kNoIndex);
    ASSERT_TRUE(topologyOk(core));
    // There are 12 corners, and the three shared edges 1-2, 1-3 and 3-4 use two each, which leaves
    // 6 open.
    const std::uint32_t open = openEdges(core);

    // A per-corner channel and a second per-face channel, keyed to the
    // faces' vertices so they can be checked after the move.
    AttributeHandle cornerKey;
    AttributeHandle faceKey;
    ASSERT_TRUE(core.cornerChannels.addIntChannel(cornerKey, tags::UV, -1));
    ASSERT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
    // A second handle on the channel just added: the keys are written and read through it, while
    // the core holds its own.
    ASSERT_TRUE(core.faceChannels.findChannel(faceKey, tags::SmoothingGroups));
    // The value names both face and vertex. Corner 4 is the second corner of face 1, at vertex 3,
    // so it gets 103.
    for (std::uint32_t p = 0; p < 12; ++p)
        cornerKey.get<std::int32_t>()[p] = static_cast<std::int32_t>(100 * (p / 3) + core.cornerVertex.items[p]);
    for (std::uint32_t f = 0; f < 4; ++f)
        faceKey.get<std::uint32_t>()[f] = 1000 + f;

    // Sets 1, 0, 1, 0 have to become 0, 0, 1, 1, which forces linked neighbours to trade places.
    core.sortFacesByFaceSet();
    EXPECT_EQ(core.faceSets->sorted, 1);
    EXPECT_EQ(core.faceSets->records.items[0].firstFace, 0u);
    EXPECT_EQ(core.faceSets->records.items[1].firstFace, 2u);
    for (std::uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(setIndex(core)[f], f < 2 ? 0 : 1) << "face " << f;
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(openEdges(core), open);

    // Every face keeps its vertices, its corner values and its face value.
    for (std::uint32_t f = 0; f < 4; ++f) {
        // The key tells which face now sits in slot f. A key below 1000 would wrap to a huge
        // unsigned number, and the next check stops before it is used as an index.
        const std::uint32_t original = faceKey.get<std::uint32_t>()[f] - 1000;
        ASSERT_LT(original, 4u);
        EXPECT_EQ(faceOf(core, f), faces[original].second) << "face " << f;
        EXPECT_EQ(static_cast<std::uint32_t>(setIndex(core)[f]), faces[original].first);
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(cornerKey.get<std::int32_t>()[3 * f + k],
                      static_cast<std::int32_t>(100 * original + faces[original].second[k]));
    }
}

TEST(FaceSets, SwappingTwoAdjacentFacesKeepsTheirSharedEdge)
{
    // No face sets are added here: swapping faces has to work without the table.
    MeshCoreF core;
    addVertices(core, 5);
    ASSERT_NE(core.addTriangle(0, 1, 2), kNoIndex);
    ASSERT_NE(core.addTriangle(1, 3, 2), kNoIndex);
    ASSERT_NE(core.addTriangle(2, 3, 4), kNoIndex);
    ASSERT_TRUE(topologyOk(core));
    const std::uint32_t open = openEdges(core);

    // The two faces are linked to each other, so the twin entries and the numbers they refer to
    // change at the same time. Face 2 shares edge 2-3 with (1, 3, 2) and has to be pointed at slot
    // 0.
    core.swapFaces(0, 1);
    EXPECT_EQ(faceOf(core, 0), (Tri{1, 3, 2}));
    EXPECT_EQ(faceOf(core, 1), (Tri{0, 1, 2}));
    // Shared edge 1-2: corner 1 of the face (0, 1, 2), now in slot 1, and
    // corner 2 of (1, 3, 2), now in slot 0.
    EXPECT_EQ(core.twin(CornerId::of(1, 1)), CornerId::of(0, 2));
    // Links have to be mutual, so the other direction is checked too.
    EXPECT_EQ(core.twin(CornerId::of(0, 2)), CornerId::of(1, 1));
    EXPECT_EQ(openEdges(core), open);
    EXPECT_TRUE(topologyOk(core));

    // Slot 2 receives (1, 3, 2) from slot 0, this time with the larger index first. Swapping a
    // face with itself on the next line must change nothing.
    core.swapFaces(2, 0);
    core.swapFaces(1, 1);
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(faceOf(core, 2), (Tri{1, 3, 2}));
}

TEST(FaceSets, RandomSetsOnAGridSortIntoContiguousRuns)
{
    // This gives 31 * 21 = 651 vertices and 2 * 30 * 20 = 1200 faces, spread over five sets.
    constexpr std::uint32_t W = 30, H = 20, kSets = 5;
    MeshCoreF core;
    addVertices(core, (W + 1) * (H + 1));
    ASSERT_TRUE(core.addFaceSetRecords(kSets));
    AttributeHandle uvIndex, faceValue;
    ASSERT_TRUE(core.cornerChannels.addIntChannel(uvIndex, tags::UV, -1));
    ASSERT_TRUE(core.faceChannels.addFloatChannel(faceValue, tags::SweptVolumeError, 0.0f));

    // The fixed seed makes each run use the same sets, so a failure can be repeated.
    std::mt19937 rng(11);
    // No two grid triangles have the same vertex triple, so the triple identifies a face after it
    // has moved. This also requires the sort to keep the order of a face's corners.
    std::map<Tri, std::uint32_t> setOfTriangle;
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            // A row holds W + 1 = 31 vertices. For x = 0, y = 1 the cell's corners are 31, 32, 62
            // and 63.
            const std::uint32_t v00 = y * (W + 1) + x, v10 = v00 + 1, v01 = v00 + W + 1, v11 = v01 + 1;
            // The two triangles run along the diagonal v00-v11 in opposite directions, which lets
            // them link.
            for (const Tri& t : {Tri{v00, v10, v11}, Tri{v00, v11, v01}}) {
                const std::uint32_t s = rng() % kSets;
                const std::uint32_t f = addFaceInSet(core, s, t);
                ASSERT_NE(f, kNoIndex);
                setOfTriangle[t] = s;
                for (std::uint32_t k = 0; k < 3; ++k)
                    uvIndex.get<std::int32_t>()[3 * f + k] = static_cast<std::int32_t>(t[k]);
                // The largest value is below 650 * 11 = 7150, a whole number that float holds
                // exactly, so comparing with == is sound.
                faceValue.get<float>()[f] = float(t[0] * 7 + t[1] * 3 + t[2]);
            }
        }
    }
    ASSERT_TRUE(topologyOk(core));
    const std::uint32_t open = openEdges(core);

    core.sortFacesByFaceSet();
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(openEdges(core), open);
    EXPECT_EQ(core.faceCount, 2 * W * H);
    // The running sum of the counts gives the start each set must have. Ending at faceCount shows
    // that the runs cover all faces without gaps or overlap.
    std::uint32_t expectedFirst = 0;
    for (std::uint32_t s = 0; s < kSets; ++s) {
        const FaceSetRecord& r = core.faceSets->records.items[s];
        EXPECT_EQ(r.firstFace, expectedFirst);
        for (std::uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
            ASSERT_EQ(setIndex(core)[f], static_cast<std::int32_t>(s));
            const Tri t = faceOf(core, f);
            ASSERT_EQ(setOfTriangle.at(t), s);
            for (std::uint32_t k = 0; k < 3; ++k)
                ASSERT_EQ(uvIndex.get<std::int32_t>()[3 * f + k], static_cast<std::int32_t>(t[k]));
            ASSERT_EQ(faceValue.get<float>()[f], float(t[0] * 7 + t[1] * 3 + t[2]));
        }
        expectedFirst += r.faceCount;
    }
    EXPECT_EQ(expectedFirst, core.faceCount);
}

TEST(FaceSets, SortOfANonCompactMeshCompactsFirst)
{
    MeshCoreF core;
    addVertices(core, 9);
    ASSERT_TRUE(core.addFaceSetRecords(2));
    // The three triangles share no vertex, so the first can be freed without touching the links of
    // the others.
    ASSERT_NE(addFaceInSet(core, 1, {0, 1, 2}), kNoIndex);
    ASSERT_NE(addFaceInSet(core, 1, {3, 4, 5}), kNoIndex);
    ASSERT_NE(addFaceInSet(core, 0, {6, 7, 8}), kNoIndex);
    // Free the isolated face 0 the way the editing code does, with the
    // face-set bookkeeping: its set loses it and its index becomes -1.
    for (std::uint32_t k = 0; k < 3; ++k)
        core.removeFanRegistration(k, CornerId::of(0, k));
    core.faceSets->records.items[1].faceCount -= 1;
    core.faceSets->faceSetIndex.get<std::int32_t>()[0] = -1;
    // The face is released last, once its fan entries and set data no longer refer to it. One of
    // three slots is now free, which makes the mesh non-compact.
    core.releaseFace(0);
    ASSERT_FALSE(core.isCompact());

    core.sortFacesByFaceSet();
    EXPECT_TRUE(core.isCompact());
    EXPECT_EQ(core.faceSlotCount, 2u);
    // Of the two remaining faces, the one in set 0 comes first although it was added last.
    EXPECT_EQ(faceOf(core, 0), (Tri{6, 7, 8}));
    EXPECT_EQ(faceOf(core, 1), (Tri{3, 4, 5}));
    EXPECT_EQ(setIndex(core)[0], 0);
    EXPECT_EQ(setIndex(core)[1], 1);
    // The per-face channels have to shrink together with the face slots, or their indices would no
    // longer match.
    EXPECT_EQ(core.faceChannels.elementCount, 2u);
    EXPECT_TRUE(topologyOk(core));
}

TEST(FaceSets, InconsistentSetIndicesAreLeftUnsorted)
{
    MeshCoreF core;
    addVertices(core, 6);
    ASSERT_TRUE(core.addFaceSetRecords(2));
    ASSERT_NE(addFaceInSet(core, 1, {0, 1, 2}), kNoIndex);
    ASSERT_NE(addFaceInSet(core, 0, {3, 4, 5}), kNoIndex);
    // A set index out of range (as a damaged channel could hold) must not
    // send the sort outside its arrays.
    core.faceSets->faceSetIndex.get<std::int32_t>()[1] = 7;
    core.sortFacesByFaceSet();
    // With two sets, 7 is out of range. The sort gives up before moving a face and leaves the mark
    // at 0, which is how a caller can tell that the order was not established.
    EXPECT_EQ(core.faceSets->sorted, 0);
    EXPECT_EQ(faceOf(core, 0), (Tri{0, 1, 2}));
    EXPECT_TRUE(topologyOk(core));
}

// Non-manifold soup (shared, cut and flipped edges, bow-ties with fan
// lists): sorting must keep every face's corners, values and exactly the
// same twin pairs, only renumbered.
TEST(FaceSets, SortOfANonManifoldSoupKeepsEveryLink)
{
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        MeshCoreF core;
        // Only 8 to 12 vertices serve up to 120 faces, so many faces compete for the same edges;
        // seed 7, for example, gives 10 vertices.
        const std::uint32_t n = 8 + seed % 5;
        addVertices(core, n);
        ASSERT_TRUE(core.addFaceSetRecords(4));
        AttributeHandle faceId, cornerValue;
        ASSERT_TRUE(core.faceChannels.addIntChannel(faceId, makeTag("#id"), -1));
        ASSERT_TRUE(core.cornerChannels.addIntChannel(cornerValue, tags::NormalIndex, -1));
        std::int32_t next = 0;
        for (int i = 0; i < 120; ++i) {
            const Tri t{std::uint32_t(rng() % n), std::uint32_t(rng() % n), std::uint32_t(rng() % n)};
            // A triple with a repeated vertex is no triangle and is skipped. Fewer than 120 faces
            // may result, and the ids count only those added.
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
                continue;
            const std::uint32_t f = addFaceInSet(core, rng() % 4, t);
            ASSERT_NE(f, kNoIndex);
            faceId.get<std::int32_t>()[f] = next++;
            for (std::uint32_t k = 0; k < 3; ++k)
                cornerValue.get<std::int32_t>()[3 * f + k] = static_cast<std::int32_t>(1000 * f + t[k]);
        }
        ASSERT_TRUE(topologyOk(core));

        // Links and contents keyed by the stable face ids.
        using Link = std::array<std::int32_t, 4>;
        // Each link is written as face id, corner, twin's face id, twin's corner. Ids travel with
        // their faces while slot numbers change, so two snapshots are equal exactly when the sort
        // has only renumbered.
        const auto snapshot = [&](std::vector<Link>& links,
                                  std::map<std::int32_t, std::array<std::int32_t, 7>>& faces) {
            links.clear();
            faces.clear();
            const std::int32_t* id = faceId.get<std::int32_t>();
            for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
                // Seven values per face: three vertices, three corner values and the set index.
                std::array<std::int32_t, 7> rec{};
                for (std::uint32_t k = 0; k < 3; ++k) {
                    rec[k] = static_cast<std::int32_t>(core.cornerVertex.items[3 * f + k]);
                    rec[3 + k] = cornerValue.get<std::int32_t>()[3 * f + k];
                    const CornerId t = core.twin(CornerId::of(f, k));
                    if (t.valid())
                        links.push_back({id[f], std::int32_t(k), id[t.face()], std::int32_t(t.k())});
                }
                rec[6] = setIndex(core)[f];
                faces[id[f]] = rec;
            }
            // Faces are visited in slot order, which the sort changes, so the links are put into a
            // fixed order before they are compared.
            std::sort(links.begin(), links.end());
        };
        std::vector<Link> linksBefore, linksAfter;
        std::map<std::int32_t, std::array<std::int32_t, 7>> facesBefore, facesAfter;
        snapshot(linksBefore, facesBefore);

        core.sortFacesByFaceSet();
        ASSERT_TRUE(topologyOk(core)) << "seed " << seed;
        // Without this check a sort that gave up early would pass, since an untouched mesh
        // trivially has equal snapshots.
        ASSERT_EQ(core.faceSets->sorted, 1);
        snapshot(linksAfter, facesAfter);
        EXPECT_EQ(linksAfter, linksBefore) << "seed " << seed;
        EXPECT_EQ(facesAfter, facesBefore) << "seed " << seed;
        // Equal snapshots do not prove any grouping, so the run of each set is checked separately.
        for (std::uint32_t s = 0; s < 4; ++s) {
            const FaceSetRecord& r = core.faceSets->records.items[s];
            for (std::uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f)
                ASSERT_EQ(setIndex(core)[f], static_cast<std::int32_t>(s)) << "seed " << seed;
        }
    }
}
