// Face sets: the table of per-set counts, and the in-place reordering that
// makes the faces of every set contiguous.

#include "model/FaceSet.h"

#include "model/MeshCore.h"
#include "runtime/StaticPools.h"

std::uint32_t MeshCore::faceSetCount() const { return faceSets != nullptr ? faceSets->records.count : 0; }

bool MeshCore::addFaceSetRecords(std::uint32_t n)
{
    const std::uint32_t have = faceSetCount();
    if (n == 0 || n > FaceSetTable::kMaxFaceSets || have + n > FaceSetTable::kMaxFaceSets)
        return false;
    FaceSetTable* table = faceSets;
    const bool fresh = table == nullptr;
    if (fresh) {
        table = poolNew<FaceSetTable>();
        if (table == nullptr)
            return false;
    }
    if (!table->records.reserve(have + n) ||
        (fresh && !faceChannels.addIntChannel(table->faceSetIndex, tags::FaceSetIndex, 0))) {
        if (fresh)
            poolDelete(table);
        return false;
    }
    for (std::uint32_t i = have; i < have + n; ++i)
        table->records.items[i] = FaceSetRecord{0, kNoIndex};
    table->records.count = have + n;
    if (fresh) {
        // Faces made before the first set exist read set 0 from the channel
        // default; set 0's count stays 0 as the table records only faces
        // added to a set.
        table->current = 0;
        faceSets = table;
    }
    return true;
}

void MeshCore::swapFaces(std::uint32_t a, std::uint32_t b)
{
    if (a == b)
        return;
    forgetLinkIndex();
    ++faceSlotCounter;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const CornerId ca = CornerId::of(a, k);
        const CornerId cb = CornerId::of(b, k);
        // Registrations are found by the vertex each corner has now.
        const FanRegistration ra = findRegistration(vertex(ca), ca);
        const FanRegistration rb = findRegistration(vertex(cb), cb);

        // Steps k only write positions ca, cb and corners outside both
        // faces, and only read positions ca, cb: the reads of later steps
        // still see the original links.
        const CornerId ta = twin(ca);
        const CornerId tb = twin(cb);
        if (ta.valid() && ta.face() == b) {
            twins.items[cb.packed()] = CornerId::of(a, ta.k()).id;
        } else {
            twins.items[cb.packed()] = ta.id;
            if (ta.valid())
                twins.items[ta.packed()] = cb.id;
        }
        if (tb.valid() && tb.face() == a) {
            twins.items[ca.packed()] = CornerId::of(b, tb.k()).id;
        } else {
            twins.items[ca.packed()] = tb.id;
            if (tb.valid())
                twins.items[tb.packed()] = ca.id;
        }

        const std::uint32_t va = cornerVertex.items[ca.packed()];
        cornerVertex.items[ca.packed()] = cornerVertex.items[cb.packed()];
        cornerVertex.items[cb.packed()] = va;

        if (ra.found())
            setRegisteredCorner(ra, cb);
        if (rb.found())
            setRegisteredCorner(rb, ca);
    }
}

namespace {

// Whether the per-face set indices agree with the table's counts: every live
// face names an existing set and each set holds exactly its counted faces.
// The cursor sort below relies on it to stay inside its arrays.
bool faceSetIndicesConsistent(const std::int32_t* setOf, std::uint32_t faceCount, const FaceSetTable& table,
                              PooledArray<std::uint32_t>& scratch)
{
    const std::uint32_t sets = table.records.count;
    if (!scratch.resizeFill(sets, 0))
        return false;
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::int32_t s = setOf[f];
        if (s < 0 || static_cast<std::uint32_t>(s) >= sets)
            return false;
        ++scratch.items[s];
    }
    for (std::uint32_t i = 0; i < sets; ++i) {
        if (scratch.items[i] != table.records.items[i].faceCount)
            return false;
    }
    return true;
}

}  // namespace

void MeshCore::sortFacesByFaceSet()
{
    if (faceSets == nullptr || !faceSets->faceSetIndex.isBound())
        return;
    // Positions below are face slots: free slots would carry no set.
    compactFacesAndChannels();
    FaceSetTable& table = *faceSets;
    const std::uint32_t sets = table.records.count;
    FaceSetRecord* records = table.records.items;

    std::uint32_t first = 0;
    for (std::uint32_t i = 0; i < sets; ++i) {
        records[i].firstFace = first;
        first += records[i].faceCount;
    }

    PooledArray<std::uint32_t> end;
    PooledArray<std::uint32_t> cursor;
    std::int32_t* setOf = table.faceSetIndex.get<std::int32_t>();
    if (!faceSetIndicesConsistent(setOf, faceCount, table, end) || !end.resizeFill(sets, 0) ||
        !cursor.resizeFill(sets, 0))
        return;  // sorted stays as it was: nothing was moved

    bool inPlace = true;
    for (std::uint32_t i = 0; i < sets; ++i) {
        end.items[i] = records[i].firstFace + records[i].faceCount;
        std::uint32_t k = records[i].firstFace;
        while (k < end.items[i] && setOf[k] == static_cast<std::int32_t>(i))
            ++k;
        cursor.items[i] = k;
        inPlace = inPlace && k == end.items[i];
    }
    table.sorted = 1;
    if (inPlace)
        return;

    // Each swap puts the face at k into its own set's region, at the first
    // position there that does not already hold a face of that set; the face
    // that comes back to k is examined next. Faces already in place are never
    // moved, and every face moves at most once into its final region.
    const bool onlySetIndex = faceChannels.channelCount() == 1;
    const bool cornerData = cornerChannels.hasChannels();
    for (std::uint32_t j = 0; j < sets; ++j) {
        while (cursor.items[j] != end.items[j]) {
            const std::uint32_t k = cursor.items[j];
            const std::uint32_t s = static_cast<std::uint32_t>(setOf[k]);
            if (s == j) {
                cursor.items[j] = k + 1;
                continue;
            }
            std::uint32_t a = cursor.items[s];
            while (setOf[a] == static_cast<std::int32_t>(s))
                ++a;
            swapFaces(k, a);
            if (onlySetIndex) {
                const std::int32_t t = setOf[k];
                setOf[k] = setOf[a];
                setOf[a] = t;
            } else {
                faceChannels.swapElements(k, a);
                setOf = table.faceSetIndex.get<std::int32_t>();
            }
            if (cornerData) {
                for (std::uint32_t m = 0; m < 3; ++m)
                    cornerChannels.swapElements(3u * k + m, 3u * a + m);
            }
            cursor.items[s] = a + 1;
        }
    }
}
