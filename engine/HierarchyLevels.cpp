/*
 * Copies the state of one mesh and its history into a SavedMeshLevel and writes it back on
 * request. Saving and restoring walk the non-derived channels in the same slot order, so channel
 * bytes can lie back to back in one array with no offsets stored; the tags and sizes kept beside
 * them prove that the layout still fits. A restore first checks compatibility, then grows the
 * arrays, and only then overwrites the core and moves the history's position to match.
 * ModelHierarchy uses the size estimate to plan its levels and the restore to shorten long moves.
 */
#include "engine/HierarchyLevels.h"

#include <cstring>

#include "engine/MeshHistory.h"
#include "model/AttributeChannel.h"
#include "model/Tags.h"

namespace {

// Copies raw bytes, so T must be trivially copyable. The count is set last: when reserve fails,
// out still reports its former contents.
template <typename T>
bool copyInto(PooledArray<T>& out, const T* from, std::uint32_t n)
{
    if (!out.reserve(n))
        return false;
    // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n != 0)
        std::memcpy(static_cast<void*>(out.items), from, std::size_t(n) * sizeof(T));
    out.count = n;
    return true;
}

// Channels derived from the topology: normals, recomputed after every
// restore, and the boundary flags, which every step leaves stale as well
// (the view makes them again when it prepares the next frame, usually after
// the build, when the levels are already saved). They are neither saved nor
// required to match.
bool isDerivedChannel(std::uint32_t tag)
{
    return tag == tags::Normal || tag == tags::NormalBytes || tag == tags::EdgeFlags;
}

bool hasExtraFans(const MeshCore& core) { return core.hasExtraFans(); }

// Visits the set's channels a level holds (all but the derived ones), in slot
// order.
template <typename Fn>
bool forEachSavedChannel(const AttributeChannelSet& set, Fn&& fn)
{
    // Stops at the first channel for which fn returns false and passes that on; a set with no
    // channels to visit gives true. Empty slots are skipped, so they do not count when layouts are
    // compared.
    for (std::uint32_t i = 0; i < set.channelSlots.count; ++i) {
        const ChannelSlot* slot = set.channelSlots.items[i];
        if (slot != nullptr && !isDerivedChannel(slot->tag) && !fn(*slot))
            return false;
    }
    return true;
}

// Saves the first `elements` elements of every channel of the set.
bool saveChannels(const AttributeChannelSet& set, std::uint32_t elements, PooledArray<std::uint32_t>& tagsOut,
                  PooledArray<std::uint32_t>& sizesOut, PooledArray<std::uint8_t>& bytesOut)
{
    // Every channel is read for this many elements below; a shorter set would be read past its
    // end.
    if (set.elementCount < elements)
        return false;
    // The first pass lists the channels and adds up their sizes, so that one reservation serves
    // them all. With 100 elements, a 4-byte and a 12-byte channel take 1600 bytes: the first fills
    // bytes 0 to 399, the second 400 to 1599.
    std::size_t total = 0;
    const bool listed = forEachSavedChannel(set, [&](const ChannelSlot& slot) {
        total += slot.channel->elementSize() * elements;
        return tagsOut.pushBack(slot.tag) && sizesOut.pushBack(std::uint32_t(slot.channel->elementSize()));
    });
    // The array's count has 32 bits, so a larger total is refused before the cast could cut it
    // short.
    if (!listed || total > 0xFFFFFFFFu || !bytesOut.reserve(std::uint32_t(total)))
        return false;
    std::size_t at = 0;
    forEachSavedChannel(set, [&](const ChannelSlot& slot) {
        const std::size_t n = slot.channel->elementSize() * elements;
        if (n != 0)
            std::memcpy(bytesOut.items + at, slot.channel->data(), n);
        at += n;
        return true;
    });
    bytesOut.count = std::uint32_t(total);
    return true;
}

// The saved channels are exactly the set's channels other than the derived
// ones, in the same order with the same element sizes.
bool sameChannels(const AttributeChannelSet& set, const PooledArray<std::uint32_t>& savedTags,
                  const PooledArray<std::uint32_t>& savedSizes)
{
    // k counts the live channels matched so far. Running past the saved list means the set gained
    // a channel; ending short of it, checked at the return, means it lost one.
    std::uint32_t k = 0;
    const bool same = forEachSavedChannel(set, [&](const ChannelSlot& slot) {
        if (k >= savedTags.count || savedTags.items[k] != slot.tag ||
            savedSizes.items[k] != slot.channel->elementSize())
            return false;
        ++k;
        return true;
    });
    return same && k == savedTags.count;
}

// Makes no checks of its own: offsets are rebuilt from the live element sizes, so sameChannels
// must have accepted the set and it must already hold the given number of elements.
void restoreChannels(AttributeChannelSet& set, std::uint32_t elements, const PooledArray<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    forEachSavedChannel(set, [&](const ChannelSlot& slot) {
        const std::size_t n = slot.channel->elementSize() * elements;
        if (n != 0)
            std::memcpy(slot.channel->data(), bytes.items + at, n);
        at += n;
        return true;
    });
}

}  // namespace

std::size_t SavedMeshLevel::bytes() const
{
    // The small tag and size arrays are left out here and in levelBytesFor alike, which keeps the
    // estimate and the result equal.
    return sizeof(SavedMeshLevel) + faceSetErrors.count * sizeof(float) +
           (std::size_t(cornerVertex.count) + twins.count + vertexCorner.count) * sizeof(std::uint32_t) +
           faceChannelBytes.count + cornerChannelBytes.count + faceSetRecords.count * sizeof(FaceSetRecord);
}

std::size_t levelBytesFor(const MeshCore& core, const MeshHistory& history, std::uint32_t faces)
{
    // A face has three corners, so corner channels count three times. With one 4-byte face channel
    // and one 8-byte corner channel a face takes 24 + 4 + 24 = 52 bytes, and 1000 faces add 52000
    // to the fixed part.
    std::size_t perFace = 6 * sizeof(std::uint32_t);  // cornerVertex and twins
    forEachSavedChannel(core.faceChannels, [&](const ChannelSlot& slot) {
        perFace += slot.channel->elementSize();
        return true;
    });
    forEachSavedChannel(core.cornerChannels, [&](const ChannelSlot& slot) {
        perFace += 3 * slot.channel->elementSize();
        return true;
    });
    // The part that does not shrink with the faces; planLevels asks for it alone by passing 0
    // faces. vertexCorner is saved for every vertex, live or not, hence vertexCount.
    std::size_t fixed = sizeof(SavedMeshLevel) + history.faceSetErrors.count * sizeof(float) +
                        std::size_t(core.vertexCount) * sizeof(std::uint32_t);
    if (core.faceSets != nullptr)
        fixed += core.faceSets->records.count * sizeof(FaceSetRecord);
    return fixed + perFace * faces;
}

SavedMeshLevel* saveMeshLevel(const MeshCore& core, const MeshHistory& history)
{
    // In a compact mesh the first 3 * faceCount corner entries are the whole topology, so copying
    // that prefix loses nothing. A level has no place for extra fans, so such a mesh is refused.
    if (!core.isCompact() || core.cornerVertex.count < 3u * core.faceCount || core.twins.count < 3u * core.faceCount ||
        core.vertexCorner.count < core.vertexCount || hasExtraFans(core))
        return nullptr;
    SavedMeshLevel* level = new SavedMeshLevel;
    if (level == nullptr)
        return nullptr;
    level->step = history.appliedSteps;
    level->liveVertexCount = history.liveVertexCount;
    level->overflowCursor = history.overflowCursor;
    level->currentError = history.appliedError;
    level->faceCount = core.faceCount;
    level->currentSmoothingGroups = core.currentSmoothingGroups;
    const std::uint32_t corners = 3u * core.faceCount;
    // The chain stops at the first copy that fails, and the partly filled level is then deleted
    // rather than returned.
    bool ok = copyInto(level->faceSetErrors, history.faceSetErrors.items, history.faceSetErrors.count) &&
              copyInto(level->cornerVertex, core.cornerVertex.items, corners) &&
              copyInto(level->twins, core.twins.items, corners) &&
              copyInto(level->vertexCorner, core.vertexCorner.items, core.vertexCount) &&
              saveChannels(core.faceChannels, core.faceCount, level->faceChannelTags, level->faceChannelSizes,
                           level->faceChannelBytes) &&
              saveChannels(core.cornerChannels, corners, level->cornerChannelTags, level->cornerChannelSizes,
                           level->cornerChannelBytes);
    // The flag tells a mesh without a face-set table from one whose table has no records.
    if (ok && core.faceSets != nullptr) {
        level->hasFaceSets = true;
        level->currentFaceSet = core.faceSets->current;
        level->faceSetsSorted = core.faceSets->sorted;
        ok = copyInto(level->faceSetRecords, core.faceSets->records.items, core.faceSets->records.count);
    }
    if (!ok) {
        delete level;
        return nullptr;
    }
    return level;
}

bool canRestoreMeshLevel(const MeshCore& core, const SavedMeshLevel& level)
{
    if (level.vertexCorner.count != core.vertexCount || hasExtraFans(core))
        return false;
    if (level.hasFaceSets != (core.faceSets != nullptr))
        return false;
    // The records are copied back in place without growing the table, so the counts must be equal.
    if (level.hasFaceSets && level.faceSetRecords.count != core.faceSets->records.count)
        return false;
    return sameChannels(core.faceChannels, level.faceChannelTags, level.faceChannelSizes) &&
           sameChannels(core.cornerChannels, level.cornerChannelTags, level.cornerChannelSizes);
}

bool restoreMeshLevel(MeshCore& core, MeshHistory& history, const SavedMeshLevel& level)
{
    // canRestoreMeshLevel does not see the history, so the length of its error array, also
    // overwritten in place, is checked here.
    if (!canRestoreMeshLevel(core, level) || level.faceSetErrors.count != history.faceSetErrors.count)
        return false;
    const std::uint32_t faces = level.faceCount;
    const std::uint32_t corners = 3u * faces;
    // Grow everything first: a failure leaves the core as it was.
    if (!core.reserveFaces(faces))
        return false;
    // Kept so that the face channels can return to their old size if the corner channels fail to
    // grow after them.
    const std::uint32_t oldFaces = core.faceChannels.elementCount;
    const std::uint32_t oldCorners = core.cornerChannels.elementCount;
    if (!core.faceChannels.setElementCount(faces))
        return false;
    if (!core.cornerChannels.setElementCount(corners)) {
        (void)core.faceChannels.setElementCount(oldFaces);
        (void)core.cornerChannels.setElementCount(oldCorners);
        return false;
    }

    // Nothing from here on can fail, so the core and the history cannot be left in a mix of two
    // steps.
    std::memcpy(core.cornerVertex.items, level.cornerVertex.items, std::size_t(corners) * sizeof(std::uint32_t));
    std::memcpy(core.twins.items, level.twins.items, std::size_t(corners) * sizeof(std::uint32_t));
    core.cornerVertex.count = corners;
    core.twins.count = corners;
    std::memcpy(core.vertexCorner.items, level.vertexCorner.items,
                std::size_t(core.vertexCount) * sizeof(std::uint32_t));
    // The level was taken from a compact mesh: slots and faces coincide again, and the free list
    // must be emptied because its entries belonged to the replaced layout.
    core.faceCount = faces;
    core.faceSlotCount = faces;
    core.freeFaceHead = kNoIndex;
    // Needs the element counts set above, since it writes exactly this many elements into each
    // saved channel.
    restoreChannels(core.faceChannels, faces, level.faceChannelBytes);
    restoreChannels(core.cornerChannels, corners, level.cornerChannelBytes);
    core.currentSmoothingGroups = level.currentSmoothingGroups;
    if (level.hasFaceSets) {
        FaceSetTable& sets = *core.faceSets;
        std::memcpy(static_cast<void*>(sets.records.items), level.faceSetRecords.items,
                    std::size_t(level.faceSetRecords.count) * sizeof(FaceSetRecord));
        sets.current = level.currentFaceSet;
        sets.sorted = level.faceSetsSorted;
    }
    core.flags &= ~MeshCore::DerivedMask;
    // jumpTo compares this counter with the one noted for the mesh and gives up its levels on a
    // difference, so noteMeshStates has to run after a move that restored a level.
    ++core.faceSlotCounter;

    // jumpTo goes on from this step. For a move from step 5000 to 1000, a level at step 900 with
    // 12800 faces costs 100 + 12800 / 128 = 200 against 4000, so it is restored and only steps 901
    // to 1000 are replayed.
    history.appliedSteps = level.step;
    history.liveVertexCount = level.liveVertexCount;
    history.overflowCursor = level.overflowCursor;
    history.appliedError = level.currentError;
    if (level.faceSetErrors.count != 0)
        std::memcpy(history.faceSetErrors.items, level.faceSetErrors.items,
                    std::size_t(level.faceSetErrors.count) * sizeof(float));
    return true;
}
