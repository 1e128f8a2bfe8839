// Tagged attribute storage of a mesh: channels, channel sets and handles.
//
// A MeshCore owns three AttributeChannelSets (per vertex, per corner, per
// face). Each set holds typed channels, one element per set element, found by
// a four-character tag (model/Tags.h). Code that uses a channel keeps an
// AttributeHandle to it: a two-word view {data, channel} registered with the
// channel, so that
//   - growing the channel writes the new element address into every
//     registered handle (the handle never dangles after growth), and
//   - removing the channel nulls both words of every registered handle.
// A handle must therefore not be copied or moved while bound (it is
// registered by address); it is released by its holder, or automatically
// when it is destroyed.
//
// Mesh-level objects that are not per element live in the
// MeshAttributeRegistry (model/AttributeRegistry.h), with one-word object
// handles that follow the same protocol.
//
// Element layouts (all values single precision, in both mesh precisions):
//   IntChannel    int32 (also used for u32 bit sets such as '#SG')
//   FloatChannel  float
//   IndexChannel  uint32, new elements always 0xFFFFFFFF
//   ByteChannel   uint8
//   Byte3Channel  Byte3 (three signed bytes)
//   Vec2Channel   Float2
//   Vec3Channel   Float3
//
// Failure: adding a channel whose tag is 0 or already used returns false and
// leaves the handle as it was. Growth that runs out of memory is reported by
// setElementCount / reserve returning false; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/Tags.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

// Small fixed-size element records. Plain data, so that arrays of them are
// copied bytewise when they grow.
template <typename T>
struct Triple {
    T v[3];
    T& operator[](std::size_t i) { return v[i]; }
    const T& operator[](std::size_t i) const { return v[i]; }
};
using Float3 = Triple<float>;
using Double3 = Triple<double>;
using Byte3 = Triple<std::int8_t>;

struct Float2 {
    float v[2];
    float& operator[](std::size_t i) { return v[i]; }
    const float& operator[](std::size_t i) const { return v[i]; }
};

class AttributeChannel;
class AttributeHandle;

// One registration of a handle with its channel: a node of the channel's
// singly linked list, from a fixed-block pool.
struct HandleRegistration {
    HandleRegistration* next;
    AttributeHandle* handle;
};

// The two-word view of a channel that code keeps. Unbound: both null.
// data points to element 0 of the channel (null while the channel holds no
// storage), channel to the channel object.
class AttributeHandle {
public:
    void* data = nullptr;
    AttributeChannel* channel = nullptr;

    AttributeHandle() = default;
    ~AttributeHandle() { release(); }
    AttributeHandle(const AttributeHandle&) = delete;
    AttributeHandle& operator=(const AttributeHandle&) = delete;

    bool isBound() const { return channel != nullptr; }
    // Element array viewed as T. The caller knows the channel's element type.
    template <typename T>
    T* get() const
    {
        return static_cast<T*>(data);
    }

    // Tag of the slot the channel sits in; 0 when unbound.
    std::uint32_t tag() const;
    // Index of the channel in its set's slots; -1 when unbound.
    std::int32_t slotIndex() const;

    // Unregisters the handle from its channel (when bound) and nulls both
    // words. Safe on an unbound handle.
    void release();
};

// Per-channel bookkeeping kept by the set. The element array itself belongs
// to the channel object (typed storage, one array allocator per element type).
struct ChannelSlot {
    AttributeChannel* channel = nullptr;
    std::uint32_t tag = 0;
    // Set when the channel was created with a default value (informational).
    std::uint8_t hasDefault = 0;
    // When set, raising the element count within the capacity only sets the
    // count: new elements need no value.
    std::uint8_t growWithoutFill = 0;
    // When set, truncate lowers the count directly; otherwise it resizes.
    std::uint8_t truncateInPlace = 0;
};

// A typed per-element array managed through a fixed set of operations.
// Operations that may move the array re-point every registered handle;
// destruction nulls them.
class AttributeChannel {
public:
    AttributeChannel(std::int32_t slotIndex, ChannelSlot* slot, bool hasDefault)
        : slotIndex(slotIndex), slot(slot), hasDefault(hasDefault)
    {}
    // Nulls every registered handle (both words) and frees the registrations;
    // the typed channel then frees its array. Objects come from a pool per
    // channel class, and deleting through this destructor returns them there.
    virtual ~AttributeChannel();
    AttributeChannel(const AttributeChannel&) = delete;
    AttributeChannel& operator=(const AttributeChannel&) = delete;

    virtual std::uint32_t count() const = 0;
    // Capacity for n elements. False when memory is exhausted.
    virtual bool reserve(std::uint32_t n) = 0;
    // Count becomes n; with a default, elements from the old count up to n
    // take the default; without one they are left unset (index channels: -1).
    virtual bool resize(std::uint32_t n) = 0;
    // Count becomes 0, then n; with a default all n take it.
    virtual bool reset(std::uint32_t n) = 0;
    virtual void copyElement(std::uint32_t from, std::uint32_t to) = 0;
    virtual void swapElements(std::uint32_t a, std::uint32_t b) = 0;
    virtual void popBack() = 0;
    virtual void removeByMovingLast(std::uint32_t i) = 0;

    // Storage view.
    virtual void* data() const = 0;
    virtual std::size_t elementSize() const = 0;
    // The set raises counts within capacity for channels that need no fill
    // on every added face or vertex; these two read and write the typed
    // array's fields directly, without a virtual call.
    std::uint32_t capacity() const { return *capacityField_; }
    // Sets the count to n <= capacity() without writing elements.
    void setCountWithinCapacity(std::uint32_t n) { *countField_ = n; }

    // Registers h (which must be unbound) and points it at the elements.
    // False (h unchanged) when no registration node can be had.
    bool bind(AttributeHandle& h);
    // Removes h's registration; h itself is not changed.
    void unregister(AttributeHandle& h);
    // Writes the current element address into every registered handle.
    void repointHandles();

    HandleRegistration* handles = nullptr;
    std::int32_t slotIndex;
    ChannelSlot* slot;
    bool hasDefault;

protected:
    // Point at the capacity and count of the typed channel's array (set by
    // its constructor; the channel object never moves).
    const std::uint32_t* capacityField_ = nullptr;
    std::uint32_t* countField_ = nullptr;

    // Typed channels call this after every operation that may have moved
    // their array.
    void afterStorageChange(const void* oldData)
    {
        if (data() != oldData)
            repointHandles();
    }

private:
    void nullHandles();
};

// A set of channels that all hold elementCount elements.
class AttributeChannelSet {
public:
    AttributeChannelSet() = default;
    // Destroys every channel (through its virtual destructor) and its slot.
    ~AttributeChannelSet();
    AttributeChannelSet(const AttributeChannelSet&) = delete;
    AttributeChannelSet& operator=(const AttributeChannelSet&) = delete;

    // -1 when tag is 0 or already used; otherwise takes the first null entry
    // of slots (or appends one) and stores a new empty ChannelSlot there.
    std::int32_t addSlot(std::uint32_t tag);

    // Each add creates the channel with one element per set element and binds
    // h. False (h unchanged) when the tag is 0 or already used, or when memory
    // runs out.
    bool addIntChannel(AttributeHandle& h, std::uint32_t tag, std::int32_t defaultValue);
    bool addFloatChannel(AttributeHandle& h, std::uint32_t tag, float defaultValue);
    bool addIndexChannel(AttributeHandle& h, std::uint32_t tag);
    bool addByteChannel(AttributeHandle& h, std::uint32_t tag);
    bool addByteChannelWithDefault(AttributeHandle& h, std::uint32_t tag, std::uint8_t defaultValue);
    bool addByte3Channel(AttributeHandle& h, std::uint32_t tag);
    bool addVec2Channel(AttributeHandle& h, std::uint32_t tag);
    bool addVec3Channel(AttributeHandle& h, std::uint32_t tag);
    // A float[3] channel whose new elements take the given value.
    bool addVec3ChannelWithDefault(AttributeHandle& h, std::uint32_t tag, const Float3& defaultValue);
    // A channel of any plain record type (the FBX exchange's per-vertex
    // records). defaultValue may be null (no default). truncateInPlace false
    // makes truncate go through resize.
    template <typename T>
    bool addRecordChannel(AttributeHandle& h, std::uint32_t tag, const T* defaultValue, bool truncateInPlace = true);

    // Finds the channel or adds a FloatChannel without default, then writes
    // value into every element. False when neither worked.
    bool getOrAddFloatChannel(AttributeHandle& h, std::uint32_t tag, float value);
    // Binds h to the channel with that tag (releasing any other binding of
    // h first). False when there is none.
    bool findChannel(AttributeHandle& h, std::uint32_t tag);
    // True when a channel with that tag exists.
    bool hasChannel(std::uint32_t tag) const;

    // Nulls every handle of the channel in slots[index], destroys it and
    // frees the slot; the entry becomes null. No effect on a null entry or an
    // index out of range.
    void removeChannel(std::int32_t index);
    // Removes the channel h is bound to when it sits in this set and its slot
    // carries tag (callers remove only the channel they mean). Returns whether
    // a channel was removed; h (like every handle of it) is then unbound.
    bool removeChannelOf(AttributeHandle& h, std::uint32_t tag);

    // Brings every channel to n elements (new elements take their channel's
    // default). False when some channel could not grow: then every channel
    // and elementCount are left at the old count.
    bool setElementCount(std::uint32_t n);
    // Capacity for n elements in every channel; handles are re-pointed.
    bool reserve(std::uint32_t n);
    void swapElements(std::uint32_t a, std::uint32_t b);
    void copyElement(std::uint32_t from, std::uint32_t to);
    // elementCount = n (n below the current count); used after compaction.
    void truncate(std::uint32_t n);
    // Writes value into elementCount bytes starting at data (a byte channel's
    // elements).
    void fillByteChannel(void* data, std::uint8_t value) const;

    // Number of live channels (null entries not counted).
    std::uint32_t channelCount() const;
    bool hasChannels() const { return channelCount() != 0; }
    // The slot at index, null for a free entry or an index out of range.
    ChannelSlot* slotAt(std::int32_t index) const;

    // Fields in declaration order. Removed channels leave null entries.
    PooledArray<ChannelSlot*> channelSlots;
    std::uint32_t elementCount = 0;

private:
    bool attachChannel(AttributeHandle& h, std::int32_t index, AttributeChannel* channel, bool growWithoutFill,
                       bool truncateInPlace);
    void freeSlot(std::int32_t index);
};

// ---------------------------------------------------------------------------
// Typed channels. Each concrete class comes from its own fixed-block pool.

// Element storage of one channel. kIndexFill: an index channel, whose new
// elements are always 0xFFFFFFFF whatever the default says.
template <typename T, bool kIndexFill = false>
class TypedChannel final : public AttributeChannel {
    QV_POOLED_OBJECT(TypedChannel)
public:
    TypedChannel(std::int32_t slotIndex, ChannelSlot* slot, const T* defaultValue)
        : AttributeChannel(slotIndex, slot, defaultValue != nullptr || kIndexFill)
    {
        capacityField_ = &array.capacity;
        countField_ = &array.count;
        if constexpr (kIndexFill)
            this->defaultValue = static_cast<T>(0xFFFFFFFFu);
        else if (defaultValue != nullptr)
            this->defaultValue = *defaultValue;
        else
            this->defaultValue = T{};
    }
    ~TypedChannel() override = default;

    std::uint32_t count() const override { return array.count; }
    bool reserve(std::uint32_t n) override
    {
        const void* old = array.items;
        const bool ok = array.reserve(n, 0);
        afterStorageChange(old);
        return ok;
    }
    bool resize(std::uint32_t n) override
    {
        if (n > array.count) {
            const void* old = array.items;
            const bool ok = n <= array.capacity || array.reserve(n, 0);
            afterStorageChange(old);
            if (!ok)
                return false;
            if (hasDefault) {
                for (std::uint32_t i = array.count; i < n; ++i)
                    array.items[i] = defaultValue;
            }
        }
        array.count = n;
        return true;
    }
    bool reset(std::uint32_t n) override
    {
        array.count = 0;
        return resize(n);
    }
    void copyElement(std::uint32_t from, std::uint32_t to) override { array.items[to] = array.items[from]; }
    void swapElements(std::uint32_t a, std::uint32_t b) override
    {
        const T t = array.items[a];
        array.items[a] = array.items[b];
        array.items[b] = t;
    }
    void popBack() override { --array.count; }
    void removeByMovingLast(std::uint32_t i) override
    {
        array.items[i] = array.items[array.count - 1];
        --array.count;
    }
    void* data() const override { return array.items; }
    std::size_t elementSize() const override { return sizeof(T); }

    PooledArray<T> array;
    T defaultValue;
};

using IntChannel = TypedChannel<std::int32_t>;
using FloatChannel = TypedChannel<float>;
using IndexChannel = TypedChannel<std::uint32_t, true>;
using ByteChannel = TypedChannel<std::uint8_t>;
using Byte3Channel = TypedChannel<Byte3>;
using Vec2Channel = TypedChannel<Float2>;
using Vec3Channel = TypedChannel<Float3>;

// Makes a channel object of the given element type from its pool. Null when
// the pool is exhausted.
template <typename T, bool kIndexFill = false>
AttributeChannel* createTypedChannel(std::int32_t slotIndex, ChannelSlot* slot, const T* defaultValue)
{
    return new TypedChannel<T, kIndexFill>(slotIndex, slot, defaultValue);
}

template <typename T>
bool AttributeChannelSet::addRecordChannel(AttributeHandle& h, std::uint32_t tag, const T* defaultValue,
                                           bool truncateInPlace)
{
    const std::int32_t index = addSlot(tag);
    if (index < 0)
        return false;
    ChannelSlot* s = slotAt(index);
    s->hasDefault = defaultValue != nullptr ? 1 : 0;
    AttributeChannel* channel = createTypedChannel<T>(index, s, defaultValue);
    return attachChannel(h, index, channel, defaultValue == nullptr, truncateInPlace);
}

#include "model/AttributeRegistry.h"
