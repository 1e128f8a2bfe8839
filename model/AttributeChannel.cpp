// Channels, channel sets and the handle registrations that keep views of a
// channel valid while it grows and null after it is removed.

#include "model/AttributeChannel.h"

#include <cassert>
#include <cstring>

// ---------------------------------------------------------------------------
// AttributeHandle

std::uint32_t AttributeHandle::tag() const
{
    // The tag is read through the channel's slot at each call, so the handle keeps no copy that
    // would need updating.
    return channel != nullptr && channel->slot != nullptr ? channel->slot->tag : 0;
}

std::int32_t AttributeHandle::slotIndex() const { return channel != nullptr ? channel->slotIndex : -1; }

void AttributeHandle::release()
{
    // The registration must go first: unregister is reached through the channel pointer, and it
    // leaves both words of the handle for the lines below to null.
    if (channel != nullptr)
        channel->unregister(*this);
    data = nullptr;
    channel = nullptr;
}

// ---------------------------------------------------------------------------
// AttributeChannel

AttributeChannel::~AttributeChannel() { nullHandles(); }

bool AttributeChannel::bind(AttributeHandle& h)
{
    // A handle has room for one channel pointer, so binding it twice would leave the first channel
    // with a registration that release can no longer reach.
    assert(!h.isBound() && "release a handle before binding it again");
    // The node is allocated before anything changes, so a failure leaves both the list and the
    // handle as they were.
    HandleRegistration* node = poolNew<HandleRegistration>();
    if (node == nullptr)
        return false;
    node->next = handles;
    node->handle = &h;
    handles = node;
    h.channel = this;
    // This may be null while the channel has no storage; the first growth then writes the real
    // address through repointHandles.
    h.data = data();
    return true;
}

void AttributeChannel::unregister(AttributeHandle& h)
{
    // The walk holds the address of the link rather than the node, so removing the first node and
    // removing a later one are the same assignment. A handle that is not in the list changes
    // nothing.
    HandleRegistration** link = &handles;
    while (*link != nullptr) {
        HandleRegistration* node = *link;
        if (node->handle == &h) {
            *link = node->next;
            poolDelete(node);
            return;
        }
        link = &node->next;
    }
}

void AttributeChannel::repointHandles()
{
    void* const d = data();
    for (HandleRegistration* n = handles; n != nullptr; n = n->next)
        n->handle->data = d;
}

// Writes both words of each handle directly instead of calling release, which would search and
// edit the list during this walk. The next pointer is read before its node goes back to the pool.
void AttributeChannel::nullHandles()
{
    HandleRegistration* n = handles;
    handles = nullptr;
    while (n != nullptr) {
        HandleRegistration* next = n->next;
        n->handle->data = nullptr;
        n->handle->channel = nullptr;
        poolDelete(n);
        n = next;
    }
}

// ---------------------------------------------------------------------------
// AttributeChannelSet

AttributeChannelSet::~AttributeChannelSet()
{
    // Removal nulls entries but never shortens the array, so the loop bound stays fixed while
    // channels are destroyed.
    for (std::uint32_t i = 0; i < channelSlots.count; ++i)
        removeChannel(static_cast<std::int32_t>(i));
}

ChannelSlot* AttributeChannelSet::slotAt(std::int32_t index) const
{
    // The negative test comes first because the cast would turn -1 into a large unsigned value;
    // callers can thus pass the -1 of an unbound handle.
    if (index < 0 || static_cast<std::uint32_t>(index) >= channelSlots.count)
        return nullptr;
    return channelSlots.items[index];
}

std::uint32_t AttributeChannelSet::channelCount() const
{
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < channelSlots.count; ++i)
        n += channelSlots.items[i] != nullptr ? 1u : 0u;
    return n;
}

bool AttributeChannelSet::hasChannel(std::uint32_t tag) const
{
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        if (channelSlots.items[i] != nullptr && channelSlots.items[i]->tag == tag)
            return true;
    }
    return false;
}

std::int32_t AttributeChannelSet::addSlot(std::uint32_t tag)
{
    // Tag 0 is refused because findChannel and AttributeHandle::tag use it to mean no channel.
    if (tag == 0 || hasChannel(tag))
        return -1;
    // Starts at the append position and moves to the first hole if there is one. With entries {A,
    // null, C} the result is 1; with {A, B} it is 2 and the array grows by one. Existing channels
    // keep their index either way.
    std::uint32_t index = channelSlots.count;
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        if (channelSlots.items[i] == nullptr) {
            index = i;
            break;
        }
    }
    if (index == channelSlots.count && !channelSlots.pushBack(nullptr))
        return -1;
    ChannelSlot* slot = poolNew<ChannelSlot>();
    if (slot == nullptr)
        return -1;  // the entry stays null and is taken by the next add
    slot->tag = tag;
    channelSlots.items[index] = slot;
    return static_cast<std::int32_t>(index);
}

void AttributeChannelSet::freeSlot(std::int32_t index)
{
    // Frees only the bookkeeping record. The channel object must already be deleted or never have
    // been created, since its pointer is lost here.
    ChannelSlot* slot = slotAt(index);
    if (slot == nullptr)
        return;
    poolDelete(slot);
    channelSlots.items[index] = nullptr;
}

// Last step of each add: takes the slot from addSlot and the new channel, which may be null when
// its pool is exhausted. Each failure path empties the slot again, so the tag can be used for a
// later attempt.
bool AttributeChannelSet::attachChannel(AttributeHandle& h, std::int32_t index, AttributeChannel* channel,
                                        bool growWithoutFill, bool truncateInPlace)
{
    ChannelSlot* slot = slotAt(index);
    if (channel == nullptr) {
        freeSlot(index);
        return false;
    }
    // The slot must own the channel before reset and bind are tried, because removeChannel finds
    // the object to delete through this pointer.
    slot->channel = channel;
    slot->growWithoutFill = growWithoutFill ? 1 : 0;
    slot->truncateInPlace = truncateInPlace ? 1 : 0;
    // Sizing comes before binding, so the handle receives the address of the full array. The old
    // binding of h is released only after the allocation has succeeded.
    if (!channel->reset(elementCount)) {
        removeChannel(index);
        return false;
    }
    h.release();
    if (!channel->bind(h)) {
        removeChannel(index);
        return false;
    }
    return true;
}

namespace {

// Creates the channel object of one class in slot index of set, or null.
template <typename T, bool kIndexFill = false>
AttributeChannel* makeChannel(AttributeChannelSet& set, std::int32_t index, const T* defaultValue)
{
    // The channel stores its index and slot, which is how a handle later finds its tag and its
    // place in the set.
    return createTypedChannel<T, kIndexFill>(index, set.slotAt(index), defaultValue);
}

}  // namespace

bool AttributeChannelSet::addIntChannel(AttributeHandle& h, std::uint32_t tag, std::int32_t defaultValue)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    slotAt(index)->hasDefault = 1;
    // Passing the address of a parameter is enough, since the typed channel copies the value in
    // its constructor. Growth must fill here, so growWithoutFill is false and setElementCount goes
    // through resize.
    return attachChannel(h, index, makeChannel(*this, index, &defaultValue), false, true);
}

bool AttributeChannelSet::addFloatChannel(AttributeHandle& h, std::uint32_t tag, float defaultValue)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    slotAt(index)->hasDefault = 1;
    return attachChannel(h, index, makeChannel(*this, index, &defaultValue), false, true);
}

bool AttributeChannelSet::addIndexChannel(AttributeHandle& h, std::uint32_t tag)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    // New elements are always -1, so growth must fill: growWithoutFill 0.
    return attachChannel(h, index, makeChannel<std::uint32_t, true>(*this, index, nullptr), false, true);
}

bool AttributeChannelSet::addByteChannel(AttributeHandle& h, std::uint32_t tag)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    // Without a default, new elements hold no defined value and the caller must write them; this
    // is what allows growth to change only the count.
    return attachChannel(h, index, makeChannel<std::uint8_t>(*this, index, nullptr), true, true);
}

bool AttributeChannelSet::addByteChannelWithDefault(AttributeHandle& h, std::uint32_t tag, std::uint8_t defaultValue)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    slotAt(index)->hasDefault = 1;
    // The element type is deduced from the pointer, so the parameter's type decides the channel's
    // storage.
    return attachChannel(h, index, makeChannel(*this, index, &defaultValue), false, true);
}

bool AttributeChannelSet::addByte3Channel(AttributeHandle& h, std::uint32_t tag)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    return attachChannel(h, index, makeChannel<Byte3>(*this, index, nullptr), true, true);
}

bool AttributeChannelSet::addVec2Channel(AttributeHandle& h, std::uint32_t tag)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    return attachChannel(h, index, makeChannel<Float2>(*this, index, nullptr), true, true);
}

bool AttributeChannelSet::addVec3Channel(AttributeHandle& h, std::uint32_t tag)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    return attachChannel(h, index, makeChannel<Float3>(*this, index, nullptr), true, true);
}

bool AttributeChannelSet::addVec3ChannelWithDefault(AttributeHandle& h, std::uint32_t tag, const Float3& defaultValue)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    slotAt(index)->hasDefault = 1;
    return attachChannel(h, index, makeChannel(*this, index, &defaultValue), false, true);
}

bool AttributeChannelSet::getOrAddFloatChannel(AttributeHandle& h, std::uint32_t tag, float value)
{
    // A failed search can also mean that no registration node was available; addSlot then refuses
    // the tag because it exists, and the result is false.
    if (!findChannel(h, tag)) {
        const std::int32_t index = addSlot(tag);
        if (index < 0 || !attachChannel(h, index, makeChannel<float>(*this, index, nullptr), true, true))
            return false;
    }
    // The cast is unchecked, so a channel already stored under this tag must hold floats. With no
    // elements the pointer may be null, but the loop does not run.
    float* const values = h.get<float>();
    for (std::uint32_t i = 0; i < elementCount; ++i)
        values[i] = value;
    return true;
}

bool AttributeChannelSet::findChannel(AttributeHandle& h, std::uint32_t tag)
{
    if (tag == 0)
        return false;
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        ChannelSlot* slot = channelSlots.items[i];
        if (slot != nullptr && slot->tag == tag && slot->channel != nullptr) {
            // Returning early keeps the existing registration; going on would only drop it and
            // allocate the same one again.
            if (h.channel == slot->channel)
                return true;  // already bound here
            // bind requires an unbound handle, so a binding to another channel has to end first.
            h.release();
            return slot->channel->bind(h);
        }
    }
    return false;
}

void AttributeChannelSet::removeChannel(std::int32_t index)
{
    // Also the clean-up path of attachChannel, where the channel may not have a handle yet.
    ChannelSlot* slot = slotAt(index);
    if (slot == nullptr)
        return;
    // The channel's destructor nulls its handles and frees its array; its
    // class-specific delete returns it to its own pool.
    delete slot->channel;
    slot->channel = nullptr;
    freeSlot(index);
}

bool AttributeChannelSet::removeChannelOf(AttributeHandle& h, std::uint32_t tag)
{
    if (!h.isBound())
        return false;
    const std::int32_t index = h.slotIndex();
    ChannelSlot* slot = slotAt(index);
    // The index alone proves nothing, because another set can have a channel at the same index.
    // Comparing the channel pointer ties the handle to this set, and the tag check confirms which
    // channel the caller means.
    if (slot == nullptr || slot->channel != h.channel || slot->tag != tag)
        return false;
    removeChannel(index);
    return true;
}

bool AttributeChannelSet::setElementCount(std::uint32_t n)
{
    const std::uint32_t old = elementCount;
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        ChannelSlot* slot = channelSlots.items[i];
        if (slot == nullptr)
            continue;
        AttributeChannel* channel = slot->channel;
        // With capacity 8 and count 5, a request for 7 only sets the count here, while a channel
        // with a default goes through resize and fills elements 5 and 6. Shrinking passes this
        // test as well.
        if (slot->growWithoutFill && channel->capacity() >= n) {
            channel->setCountWithinCapacity(n);
            continue;
        }
        if (!channel->resize(n)) {
            // Put the channels already changed back to the old count, so that
            // every channel still holds exactly elementCount elements.
            for (std::uint32_t j = 0; j < i; ++j) {
                if (channelSlots.items[j] != nullptr)
                    (void)channelSlots.items[j]->channel->resize(old);
            }
            return false;
        }
    }
    // Written only after all channels have succeeded, so the early return leaves the old count in
    // place.
    elementCount = n;
    return true;
}

bool AttributeChannelSet::reserve(std::uint32_t n)
{
    bool ok = true;
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        ChannelSlot* slot = channelSlots.items[i];
        // The call stands before ok in the expression, so the remaining channels are still tried
        // after one has failed.
        if (slot != nullptr && slot->channel->capacity() < n)
            ok = slot->channel->reserve(n) && ok;
    }
    return ok;
}

// Applies the swap to each channel so that an element's attributes stay together. Indexes are not
// checked; both must be below elementCount.
void AttributeChannelSet::swapElements(std::uint32_t a, std::uint32_t b)
{
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        if (channelSlots.items[i] != nullptr)
            channelSlots.items[i]->channel->swapElements(a, b);
    }
}

void AttributeChannelSet::copyElement(std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        if (channelSlots.items[i] != nullptr)
            channelSlots.items[i]->channel->copyElement(from, to);
    }
}

void AttributeChannelSet::truncate(std::uint32_t n)
{
    elementCount = n;
    for (std::uint32_t i = 0; i < channelSlots.count; ++i) {
        ChannelSlot* slot = channelSlots.items[i];
        if (slot == nullptr)
            continue;
        // The comparison stops a larger n from raising the count without storage behind it; such a
        // call goes to resize, which reserves first. Lowering 10 elements to 6 just sets the count
        // and keeps the capacity.
        if (slot->truncateInPlace && n <= slot->channel->count())
            slot->channel->setCountWithinCapacity(n);
        else
            (void)slot->channel->resize(n);
    }
}

void AttributeChannelSet::fillByteChannel(void* data, std::uint8_t value) const
{
    // One element is one byte, so elementCount is also the byte length. The array must therefore
    // belong to a byte channel of this set.
    if (data != nullptr && elementCount != 0)
        std::memset(data, value, elementCount);
}
