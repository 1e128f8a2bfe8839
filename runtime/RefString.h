// RefString and WideRefString: reference-counted strings in pooled blocks.
//
// A string is a handle to one block: {extraOwners, capacity, length, text},
// with text[length] always 0. Copying a handle shares the block (one more
// owner); the last owner frees it. An empty string costs no allocation: a
// default handle points at one shared empty instance per kind. That instance
// is never written and never counted (its owner count stays 0), so handles to
// it may be copied and dropped on any thread at once. Blocks of a non-empty
// string are counted with plain integers: share such a string only within one
// thread, or hand it over while no other holder uses it.
//
// Growth is exact (the allocator's rounding supplies spare room): the block
// sizes are 16, 32, ... 4096 bytes, then 8 KB..512 KB blocks that grow in
// place a page at a time, then huge blocks.
//
// Writing (reserve, append) requires that the handle is the only owner or
// holds the shared empty instance. Failure: reserve and append return false
// and leave the string unchanged (nothing is written past the block); the
// building calls (fromCString, fromBytes, fromUtf16...) leave the handle on the
// shared empty instance and return false.
//
// Wide strings hold UTF-16 code units (char16_t); the application builds them
// from QString::utf16().
//
// Usage:
//     RefString name("Models");            // empty on out of memory
//     RefString copy = name;               // shared, no allocation
//     if (!name.append('/')) return false;  // only owner may write
//     printf("%s", name.c_str());
//
//     WideRefString path;
//     path.fromUtf8("/tmp/model.obj");
//     RefString utf8; path.toUtf8(utf8);
#pragma once

#include <cstddef>
#include <cstdint>

// Header of a string block; the text follows at offset 12.
struct RefStringHeader {
    std::int32_t extraOwners;  // holders beyond the first
    std::uint32_t capacity;    // characters the block can hold, not counting the terminator
    std::uint32_t length;      // characters in use
};

class RefString {
public:
    RefString() noexcept;
    // fromCString; the shared empty instance on out of memory.
    explicit RefString(const char* text) noexcept;
    // fromBytes; the shared empty instance on out of memory.
    RefString(const char* bytes, std::uint32_t length) noexcept;
    RefString(const RefString& other) noexcept;
    RefString(RefString&& other) noexcept;
    RefString& operator=(const RefString& other) noexcept;
    RefString& operator=(RefString&& other) noexcept;
    ~RefString();

    // Gives the handle a new string with the text up to its first NUL (null
    // means ""). An empty text still gets a block of its own (capacity 3).
    bool fromCString(const char* text);
    // Gives the handle a new string of exactly length bytes (NULs included).
    bool fromBytes(const void* bytes, std::uint32_t length);
    // Room for at least capacity characters. reserve(0) is always true and
    // changes nothing.
    [[nodiscard]] bool reserve(std::uint32_t capacity);
    // Drops this holder's share and points the handle at the shared empty
    // instance.
    void setEmpty();
    [[nodiscard]] bool append(char c);
    [[nodiscard]] bool append(const RefString& other);
    [[nodiscard]] bool append(const char* bytes, std::uint32_t length);

    const char* c_str() const { return text(); }
    const char* data() const { return text(); }
    std::uint32_t length() const { return header_->length; }
    std::uint32_t capacity() const { return header_->capacity; }
    std::int32_t extraOwners() const { return header_->extraOwners; }
    bool empty() const { return header_->length == 0; }
    bool isSharedEmpty() const;
    bool equals(const char* text) const;
    bool operator==(const RefString& other) const;
    // The block (for diagnostics and tests).
    const void* block() const { return header_; }

private:
    char* text() const { return reinterpret_cast<char*>(header_) + sizeof(RefStringHeader); }
    void release();
    void share() const;
    bool build(const void* bytes, std::uint32_t length);

    RefStringHeader* header_;
};

class WideRefString {
public:
    WideRefString() noexcept;
    WideRefString(const WideRefString& other) noexcept;
    WideRefString(WideRefString&& other) noexcept;
    WideRefString& operator=(const WideRefString& other) noexcept;
    WideRefString& operator=(WideRefString&& other) noexcept;
    ~WideRefString();

    // A block for n characters (2n + 14 bytes) with extraOwners 0 and the
    // capacity of the granted size; length and text are the caller's. Null on
    // out of memory. Free it with ArrayAllocator::free or adopt() it.
    static RefStringHeader* allocate(std::uint32_t n);
    // Makes the handle own a block made by allocate (its length and text
    // set); the handle's previous string is released.
    void adopt(RefStringHeader* block);

    // The UTF-16 text up to its first 0 unit (what QString::utf16() gives).
    bool fromUtf16(const char16_t* text);
    // Exactly length units.
    bool fromUtf16(const char16_t* text, std::uint32_t length);
    // Converts UTF-8 (invalid sequences become U+FFFD).
    bool fromUtf8(const char* text);
    // The text as UTF-8 into out; false on out of memory (out then empty).
    bool toUtf8(RefString& out) const;

    [[nodiscard]] bool reserve(std::uint32_t capacity);
    void setEmpty();
    [[nodiscard]] bool append(char16_t c);
    [[nodiscard]] bool append(const WideRefString& other);

    const char16_t* c_str() const { return text(); }
    const char16_t* data() const { return text(); }
    std::uint32_t length() const { return header_->length; }
    std::uint32_t capacity() const { return header_->capacity; }
    std::int32_t extraOwners() const { return header_->extraOwners; }
    bool empty() const { return header_->length == 0; }
    bool isSharedEmpty() const;
    bool operator==(const WideRefString& other) const;
    const void* block() const { return header_; }

private:
    char16_t* text() const
    {
        return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(header_) + sizeof(RefStringHeader));
    }
    void release();
    void share() const;

    RefStringHeader* header_;
};
