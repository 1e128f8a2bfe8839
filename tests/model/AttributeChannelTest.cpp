// Tags, channel sets, handles and the registry of mesh-level objects.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "model/AttributeChannel.h"
#include "model/Tags.h"

// Checks how tag text packs into a 32-bit value, then exercises channel sets, the handles bound to
// their channels, and the registry of mesh-level objects. The channel tests set the element count
// first, add channels through a handle, and then read and write values through the handle's typed
// pointer. Growing, removing or destroying storage has to reach the handles still bound to it, so
// many checks compare a handle before and after such a step. The registry tests count live objects
// in one global, so each of them has to bring it back to zero.
static_assert(makeTag("#N") == 0x234Eu);
// Each further character pushes the earlier ones up by eight bits: '#' is 0x23, 'U' is 0x55 and
// 'V' is 0x56, giving 0x235556. Appending '2' (0x32) gives 0x23555632. Shorter text leaves the
// high bytes zero.
static_assert(makeTag("#UV") == 0x235556u);
static_assert(makeTag("#UV2") == 0x23555632u);
static_assert(makeTag("Mesh") == 0x4D657368u);
static_assert(makeTag("#") == 0x23u);
// Both names stand for one value. Since a set refuses a tag it already holds, a channel added
// under one name blocks the other name in the same set.
static_assert(tags::VertexLocks == tags::VertexLockSummary);

TEST(Tags, TextRoundTrip)
{
    // A tag holds up to four characters, and the fifth byte is for the terminating zero.
    char text[5];
    EXPECT_STREQ(tagToText(tags::UV2, text), "#UV2");
    EXPECT_STREQ(tagToText(tags::Normal, text), "#N");
    EXPECT_STREQ(tagToText(tags::VertexWeight, text), "#w");
    EXPECT_STREQ(tagToText(0, text), "");
}

TEST(ChannelSet, NewChannelTakesDefaultForEveryElement)
{
    AttributeChannelSet set;
    // The count is set while the set has no channels, so every add below has to create and fill
    // 1000 elements itself.
    ASSERT_TRUE(set.setElementCount(1000));

    AttributeHandle ints, floats, index, bytes, vec3;
    ASSERT_TRUE(set.addIntChannel(ints, makeTag("#i"), -7));
    ASSERT_TRUE(set.addFloatChannel(floats, tags::VertexWeight, 1.0f));
    // No default is passed for an index channel; its elements start as 0xFFFFFFFF, the 32-bit
    // pattern of -1.
    ASSERT_TRUE(set.addIndexChannel(index, tags::DuplicateRing));
    ASSERT_TRUE(set.addByteChannelWithDefault(bytes, tags::VertexSeamFlags, 0x5A));
    // Only the third component is non-zero, so checking [2] tells the default apart from
    // zero-filled memory.
    const Float3 up{{0.0f, 0.0f, 1.0f}};
    ASSERT_TRUE(set.addVec3ChannelWithDefault(vec3, tags::OriginalPositions, up));
    for (std::uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(ints.get<std::int32_t>()[i], -7);
        ASSERT_EQ(floats.get<float>()[i], 1.0f);
        ASSERT_EQ(index.get<std::uint32_t>()[i], 0xFFFFFFFFu);
        ASSERT_EQ(bytes.get<std::uint8_t>()[i], 0x5A);
        ASSERT_EQ(vec3.get<Float3>()[i][2], 1.0f);
    }
    EXPECT_EQ(ints.channel->count(), 1000u);
    EXPECT_EQ(set.channelCount(), 5u);
    EXPECT_EQ(index.tag(), tags::DuplicateRing);

    // Growing keeps old values and gives new elements the default (-1 for
    // an index channel).
    ints.get<std::int32_t>()[999] = 42;
    // The marks at 999 and 3 lie in the old range. After growth from 1000 to 5000 they must
    // survive, while elements 1000 to 4999 must read as the default.
    index.get<std::uint32_t>()[3] = 17;
    ASSERT_TRUE(set.setElementCount(5000));
    EXPECT_EQ(ints.get<std::int32_t>()[999], 42);
    EXPECT_EQ(ints.get<std::int32_t>()[4999], -7);
    EXPECT_EQ(index.get<std::uint32_t>()[3], 17u);
    EXPECT_EQ(index.get<std::uint32_t>()[4000], 0xFFFFFFFFu);
    EXPECT_EQ(bytes.get<std::uint8_t>()[4999], 0x5A);
    EXPECT_EQ(vec3.get<Float3>()[2500][2], 1.0f);
    // Nothing has been removed yet, so each slot still has a channel that can be dereferenced.
    for (std::uint32_t i = 0; i < set.channelSlots.count; ++i)
        EXPECT_EQ(set.slotAt(static_cast<std::int32_t>(i))->channel->count(), 5000u);
}

TEST(ChannelSet, DuplicateOrZeroTagFailsAndLeavesHandleAlone)
{
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(4));
    AttributeHandle a, b;
    ASSERT_TRUE(set.addFloatChannel(a, tags::VertexError, 0.0f));
    // The element type differs from the existing float channel, but the tag alone decides: one
    // tag, one channel.
    EXPECT_FALSE(set.addVec2Channel(b, tags::VertexError));
    EXPECT_FALSE(b.isBound());
    EXPECT_FALSE(set.addVec2Channel(b, 0));
    // addSlot reports a refusal as -1, because 0 is a valid slot index.
    EXPECT_EQ(set.addSlot(0), -1);
    EXPECT_EQ(set.addSlot(tags::VertexError), -1);

    // A failing add must not disturb a handle that is already bound.
    ASSERT_TRUE(set.addVec2Channel(b, tags::UV));
    // The address is kept so that the check after the failed add can show the handle was neither
    // rebound nor cleared.
    void* const before = b.data;
    EXPECT_FALSE(set.addFloatChannel(b, tags::VertexError, 0.0f));
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.tag(), tags::UV);
}

TEST(ChannelSet, RemovedSlotIsReusedByTheNextChannel)
{
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(10));
    AttributeHandle h;
    ASSERT_TRUE(set.addByteChannel(h, tags::EdgeFlags));
    EXPECT_EQ(h.slotIndex(), 0);
    // Removal goes by slot index and is not given the handle, so the channel itself has to know
    // which handles to unbind.
    set.removeChannel(0);
    EXPECT_FALSE(h.isBound());
    EXPECT_EQ(h.data, nullptr);
    EXPECT_EQ(set.channelCount(), 0u);

    AttributeHandle g;
    ASSERT_TRUE(set.addVec3Channel(g, tags::Normal));
    EXPECT_EQ(g.slotIndex(), 0);
    // The slot count is still 1 after remove and add: the freed slot was taken and no second one
    // appended.
    EXPECT_EQ(set.channelSlots.count, 1u);

    // With slots 0 and 1 taken and 0 removed, the next add takes 0 again.
    AttributeHandle k;
    ASSERT_TRUE(set.addVec2Channel(k, tags::UV));
    EXPECT_EQ(k.slotIndex(), 1);
    // Removing slot 0 does not shift later slots down. k keeps index 1, so a stored slot index
    // stays usable while other channels come and go.
    set.removeChannel(0);
    ASSERT_TRUE(set.addByteChannel(h, tags::EdgeFlags));
    EXPECT_EQ(h.slotIndex(), 0);
    EXPECT_EQ(k.slotIndex(), 1);
}

TEST(ChannelSet, HandlesFollowGrowthAndAreNulledOnRemoval)
{
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(3));
    AttributeHandle first, second;
    ASSERT_TRUE(set.addIntChannel(first, makeTag("#x"), 0));
    // The lookup binds a second handle to the same channel. From here on, two handles share one
    // array and both have to follow each move.
    ASSERT_TRUE(set.findChannel(second, makeTag("#x")));
    EXPECT_EQ(first.data, second.data);
    // The mark goes into the last of the three elements, so copying too few of them would show.
    first.get<std::int32_t>()[2] = 99;

    // Grow far past the capacity: the array moves, both views follow it.
    const void* const old = first.data;
    ASSERT_TRUE(set.setElementCount(200000));
    // The old address is only compared, never read, since the storage behind it may be gone after
    // growth.
    EXPECT_NE(first.data, old);
    EXPECT_EQ(first.data, first.channel->data());
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(second.get<std::int32_t>()[2], 99);
    EXPECT_EQ(second.get<std::int32_t>()[199999], 0);

    // reserve also re-points.
    ASSERT_TRUE(set.reserve(1000000));
    EXPECT_EQ(first.data, first.channel->data());
    EXPECT_EQ(second.data, first.data);

    // A handle that went out of scope is no longer registered; removing the
    // channel must null the remaining ones only.
    {
        // Its destructor runs at the closing brace and has to take it off the channel's list of
        // handles. Otherwise the later removal would write into a stack object that no longer
        // exists.
        AttributeHandle scoped;
        ASSERT_TRUE(set.findChannel(scoped, makeTag("#x")));
    }
    // release unbinds this one handle; the channel and the other handle stay as they are.
    second.release();
    EXPECT_FALSE(second.isBound());
    EXPECT_TRUE(first.isBound());
    EXPECT_TRUE(set.removeChannelOf(first, makeTag("#x")));
    EXPECT_FALSE(first.isBound());
    EXPECT_EQ(first.data, nullptr);
    EXPECT_FALSE(set.hasChannel(makeTag("#x")));
}

TEST(ChannelSet, RemoveChannelOfChecksTheTag)
{
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(2));
    AttributeHandle h;
    ASSERT_TRUE(set.addByteChannel(h, tags::EdgeFlags));
    // The tag acts as a cross-check on the handle: h is bound to the edge flags, so asking to
    // remove the UV channel through it returns false and changes nothing.
    EXPECT_FALSE(set.removeChannelOf(h, tags::UV));
    EXPECT_TRUE(h.isBound());
    // A handle of another set is not removed from this one.
    AttributeChannelSet other;
    EXPECT_FALSE(other.removeChannelOf(h, tags::EdgeFlags));
    EXPECT_TRUE(h.isBound());
    // With both the set and the tag matching, the same call succeeds.
    EXPECT_TRUE(set.removeChannelOf(h, tags::EdgeFlags));
}

TEST(ChannelSet, GetOrAddFloatChannelOverwritesEveryElement)
{
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(50));
    AttributeHandle h;
    ASSERT_TRUE(set.getOrAddFloatChannel(h, tags::VertexError, 0.25f));
    EXPECT_EQ(h.get<float>()[49], 0.25f);
    // A value unlike its neighbours shows below whether the second call rewrites existing
    // elements.
    h.get<float>()[7] = 3.0f;
    AttributeHandle again;
    // The tag exists, so the call binds to that channel and writes 2.0 to all 50 elements,
    // including the 3.0 at index 7. A caller who wants to keep existing values has to use
    // findChannel instead.
    ASSERT_TRUE(set.getOrAddFloatChannel(again, tags::VertexError, 2.0f));
    EXPECT_EQ(again.channel, h.channel);
    for (std::uint32_t i = 0; i < 50; ++i)
        ASSERT_EQ(h.get<float>()[i], 2.0f);
    EXPECT_EQ(set.channelCount(), 1u);
}

TEST(ChannelSet, SwapCopyAndTruncateActOnEveryChannel)
{
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(6));
    // The three channels hold one int, two floats and three signed bytes per element, so a swap or
    // copy using the wrong element size would show in one of them.
    AttributeHandle ints, uv, b3;
    ASSERT_TRUE(set.addIntChannel(ints, makeTag("#i"), 0));
    ASSERT_TRUE(set.addVec2Channel(uv, tags::UV));
    ASSERT_TRUE(set.addByte3Channel(b3, tags::NormalBytes));
    // Each value encodes its element: element 4 holds 4, (4, -4) and (4, 0, -4).
    for (std::uint32_t i = 0; i < 6; ++i) {
        ints.get<std::int32_t>()[i] = static_cast<std::int32_t>(i);
        uv.get<Float2>()[i] = Float2{{float(i), -float(i)}};
        b3.get<Byte3>()[i] = Byte3{{std::int8_t(i), 0, std::int8_t(-i)}};
    }
    // Afterwards element 4 holds what element 1 had, so its third byte reads -1.
    set.swapElements(1, 4);
    EXPECT_EQ(ints.get<std::int32_t>()[1], 4);
    EXPECT_EQ(ints.get<std::int32_t>()[4], 1);
    EXPECT_EQ(uv.get<Float2>()[1][1], -4.0f);
    EXPECT_EQ(b3.get<Byte3>()[4][2], -1);
    // The source comes first and the destination second: element 5 overwrites element 0, and
    // element 5 itself is kept.
    set.copyElement(5, 0);
    EXPECT_EQ(ints.get<std::int32_t>()[0], 5);
    EXPECT_EQ(uv.get<Float2>()[0][0], 5.0f);
    EXPECT_EQ(b3.get<Byte3>()[0][0], 5);

    // Both the set's own count and the count of each channel have to drop to 3; later calls rely
    // on them being equal.
    set.truncate(3);
    EXPECT_EQ(set.elementCount, 3u);
    EXPECT_EQ(ints.channel->count(), 3u);
    EXPECT_EQ(uv.channel->count(), 3u);
    EXPECT_EQ(ints.get<std::int32_t>()[2], 2);

    // Channels without a default grow within capacity by count only.
    ASSERT_TRUE(set.setElementCount(5));
    EXPECT_EQ(uv.channel->count(), 5u);
    // Element 4 held 1 after the swap. Reading 0 here shows the default was written again when the
    // count grew back, and no old value reappeared.
    EXPECT_EQ(ints.get<std::int32_t>()[4], 0);  // int channel refilled with its default

    // Single-element operations of the channel interface.
    ints.channel->removeByMovingLast(0);
    // The ints were 5, 4, 2, 0, 0. The last one replaces the 5 at index 0 and the count falls from
    // 5 to 4, so the order of elements is not kept.
    EXPECT_EQ(ints.channel->count(), 4u);
    EXPECT_EQ(ints.get<std::int32_t>()[0], 0);
    ints.channel->popBack();
    EXPECT_EQ(ints.channel->count(), 3u);

    AttributeHandle bytes;
    // The two calls above changed only the int channel. The set's count is still 5, so this
    // channel gets 5 elements although the int channel now has 3.
    ASSERT_TRUE(set.addByteChannel(bytes, tags::EdgeFlags));
    set.fillByteChannel(bytes.data, 0xAB);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(bytes.get<std::uint8_t>()[i], 0xAB);
}

TEST(ChannelSet, DestroyingTheSetNullsHandles)
{
    // Declared outside the inner scope so that it outlives the set, whose destructor therefore has
    // to clear it.
    AttributeHandle h;
    {
        AttributeChannelSet set;
        ASSERT_TRUE(set.setElementCount(8));
        ASSERT_TRUE(set.addVec3Channel(h, tags::Normal));
        EXPECT_TRUE(h.isBound());
    }
    EXPECT_FALSE(h.isBound());
    EXPECT_EQ(h.data, nullptr);
}

TEST(ChannelSet, RecordChannelWithoutTruncateInPlaceResizes)
{
    struct Skin {
        std::int32_t bone[4];
        float weight[4];
    };
    AttributeChannelSet set;
    ASSERT_TRUE(set.setElementCount(4));
    // The -1 entries differ from zeroed memory, so the later checks can tell a filled record from
    // a cleared one.
    const Skin none{{-1, -1, -1, -1}, {0, 0, 0, 0}};
    AttributeHandle h;
    // The final false ends up as truncateInPlace 0 in the slot, and passing a default record as
    // hasDefault 1.
    ASSERT_TRUE(set.addRecordChannel<Skin>(h, tags::SkinWeights, &none, false));
    EXPECT_EQ(h.get<Skin>()[3].bone[0], -1);
    EXPECT_EQ(set.slotAt(h.slotIndex())->truncateInPlace, 0);
    EXPECT_EQ(set.slotAt(h.slotIndex())->hasDefault, 1);
    EXPECT_EQ(set.slotAt(h.slotIndex())->growWithoutFill, 0);
    set.truncate(2);
    EXPECT_EQ(h.channel->count(), 2u);
    ASSERT_TRUE(set.setElementCount(6));
    // Element 5 is created by growing from 2 to 6, after a shrink, and still has to take the
    // default record.
    EXPECT_EQ(h.get<Skin>()[5].bone[3], -1);
}

// ---------------------------------------------------------------------------
// Registry

namespace {

// The constructor of CountedObject adds one and its destructor subtracts one. Tests compare with
// absolute numbers, so an object leaked by one test would also fail the next.
int g_liveObjects = 0;

class CountedObject : public AttributeObject {
    QV_POOLED_OBJECT(CountedObject)
public:
    explicit CountedObject(int v) : value(v) { ++g_liveObjects; }
    // As an override it also runs when an object is destroyed through its base type, so the count
    // stays right for objects the registry destroys.
    ~CountedObject() override { --g_liveObjects; }
    int value;
};

}  // namespace

TEST(Registry, FindBindsTheNewestEntryAndRemovalNullsHandles)
{
    {
        // The inner scope ends the registry's life before the final check that no object is left.
        MeshAttributeRegistry registry;
        AttributeObjectHandle a;
        ASSERT_TRUE(registry.addObject<CountedObject>(a, tags::FaceOrder, 1));
        EXPECT_TRUE(registry.contains(tags::FaceOrder));
        EXPECT_FALSE(registry.contains(tags::StripSet));
        EXPECT_EQ(g_liveObjects, 1);

        // A present tag cannot be added again; nothing is made.
        AttributeObjectHandle b;
        EXPECT_FALSE(registry.addObject<CountedObject>(b, tags::FaceOrder, 2));
        EXPECT_FALSE(b.isSet());
        EXPECT_EQ(g_liveObjects, 1);
        EXPECT_FALSE(registry.addObject<CountedObject>(b, 0, 2));

        // The same tag twice in the table (written directly, as the creators
        // of other files could leave it): find binds the higher index.
        const std::uint32_t slot = registry.allocAttributeSlot();
        // Index 0 holds the first object, so the new entry is 1.
        EXPECT_EQ(slot, 1u);
        CountedObject* second = new CountedObject(2);
        ASSERT_NE(second, nullptr);
        // Tags and objects are parallel arrays: an entry is complete only when both are written at
        // the same index.
        registry.tags.items[slot] = tags::FaceOrder;
        // From here on the registry owns the object. The removal below destroys it, as the live
        // count shows, so the test must not delete it.
        registry.objects.items[slot] = second;
        AttributeObjectHandle found;
        ASSERT_TRUE(registry.find(found, tags::FaceOrder));
        EXPECT_EQ(found.get<CountedObject>()->value, 2);

        // Removing the newest entry nulls its handles and frees its index,
        // which the next allocation returns.
        EXPECT_TRUE(registry.removeObject(tags::FaceOrder));
        EXPECT_FALSE(found.isSet());
        // The count went from 2 to 1: only the object with value 2 was destroyed.
        EXPECT_EQ(g_liveObjects, 1);
        // The older entry with the tag answers again.
        EXPECT_TRUE(registry.contains(tags::FaceOrder));
        ASSERT_TRUE(registry.find(found, tags::FaceOrder));
        EXPECT_EQ(found.get<CountedObject>()->value, 1);
        found.release();
        EXPECT_EQ(registry.allocAttributeSlot(), 1u);

        AttributeObjectHandle c;
        ASSERT_TRUE(registry.addObject<CountedObject>(c, tags::StripSet, 3));
        // Two entries, not three: the allocation above returned index 1 without claiming it, so
        // addObject could use that same index.
        EXPECT_EQ(registry.entryCount(), 2u);
        EXPECT_TRUE(a.isSet());
        EXPECT_TRUE(c.isSet());
        // Removal by index affects entry 0 only; the object at index 1 and its handle c stay.
        registry.removeObjectAt(0);
        EXPECT_FALSE(a.isSet());
        EXPECT_EQ(g_liveObjects, 1);
        // Leaving the scope destroys the handles first, then the registry
        // with the remaining object.
    }
    EXPECT_EQ(g_liveObjects, 0);
}

TEST(Registry, DestroyingTheRegistryNullsOutlivingHandles)
{
    AttributeObjectHandle h;
    {
        MeshAttributeRegistry registry;
        ASSERT_TRUE(registry.addObject<CountedObject>(h, tags::JoinedVertexData, 5));
        AttributeObjectHandle other;
        ASSERT_TRUE(registry.find(other, tags::JoinedVertexData));
        // Letting go of one handle must not clear another one on the same object.
        other.release();
        EXPECT_TRUE(h.isSet());
    }
    EXPECT_FALSE(h.isSet());
    EXPECT_EQ(g_liveObjects, 0);
}

TEST(Registry, ContainsOnEmptyAndMissing)
{
    MeshAttributeRegistry registry;
    EXPECT_FALSE(registry.contains(tags::History));
    AttributeObjectHandle h;
    EXPECT_FALSE(registry.find(h, tags::History));
    EXPECT_FALSE(registry.removeObject(tags::History));
    // An allocated index counts as taken only once a non-zero tag is written to it. Two
    // allocations in a row return the same index, so the tag has to be stored before allocating
    // again.
    EXPECT_EQ(registry.allocAttributeSlot(), 0u);
    EXPECT_EQ(registry.allocAttributeSlot(), 0u);  // still free: tag 0
}
