/*
 * Implements two reference-counted strings, one of bytes and one of UTF-16 units, each a single
 * pointer to a block of header, text and terminator. Copies share the block, and extraOwners
 * counts the owners beyond the first, so 0 means a sole owner. Empty strings may point at a static
 * instance, which counting and freeing skip. The from... builders fill a new block before letting
 * go of the old one and leave the string empty on failure. reserve() and append() write in place,
 * need a sole owner, and keep the old text on failure.
 */
#include "runtime/RefString.h"

#include "runtime/ArrayAllocator.h"
#include "runtime/StaticPools.h"
#include "runtime/Utf.h"

#include <cassert>
#include <cstring>

namespace {

constexpr std::size_t kHeaderBytes = sizeof(RefStringHeader);  // 12
constexpr std::size_t kNarrowOverhead = kHeaderBytes + 1;      // header + terminator: 13
constexpr std::size_t kWideOverhead = kHeaderBytes + 2;        // 14
constexpr std::uint32_t kMaxLength = 0xFFFFFFFEu;              // keeps length + 1 in 32 bits

// The shared empty instances: all zero, in read-only storage. They are never
// written and never counted, so no thread can race on them.
alignas(16) const unsigned char kNarrowEmpty[16] = {};
alignas(16) const unsigned char kWideEmpty[16] = {};

// The cast only makes the type match that of writable blocks; writing through it is forbidden, so
// code compares against this pointer before it counts, frees or writes. The 16 zero bytes read as
// a header with length and capacity 0, followed by a terminator at offset 12.
RefStringHeader* narrowEmpty() { return reinterpret_cast<RefStringHeader*>(const_cast<unsigned char*>(kNarrowEmpty)); }
RefStringHeader* wideEmpty() { return reinterpret_cast<RefStringHeader*>(const_cast<unsigned char*>(kWideEmpty)); }

// One allocator per string kind, alignment 16, no name.
ArrayAllocator& narrowAllocator()
{
    static Immortal<ArrayAllocator> allocator(std::size_t(16));
    return allocator.get();
}
ArrayAllocator& wideAllocator()
{
    static Immortal<ArrayAllocator> allocator(std::size_t(16));
    return allocator.get();
}

// Sizes are computed in size_t but stored in 32 bits; clamping avoids a wrapped, far too small
// capacity for a huge block.
std::uint32_t clampCapacity(std::size_t characters)
{
    return characters > kMaxLength ? kMaxLength : std::uint32_t(characters);
}

char* narrowText(RefStringHeader* h) { return reinterpret_cast<char*>(h) + kHeaderBytes; }
char16_t* wideText(RefStringHeader* h)
{
    return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(h) + kHeaderBytes);
}

// A fresh narrow block for length characters; null on out of memory.
RefStringHeader* allocateNarrow(std::size_t length, std::size_t minimumCapacity)
{
    std::size_t granted = 0;
    void* block = narrowAllocator().alloc(length + kNarrowOverhead, minimumCapacity + kNarrowOverhead, &granted);
    if (block == nullptr)
        return nullptr;
    auto* h = static_cast<RefStringHeader*>(block);
    h->extraOwners = 0;
    // Slack from the allocator becomes usable capacity: 5 characters want 18 bytes, and a grant of
    // 32 gives capacity 32 - 13 = 19.
    h->capacity = clampCapacity(granted - kNarrowOverhead);
    // The block is already a valid empty string here; build() sets the real length after copying
    // the text.
    h->length = 0;
    narrowText(h)[0] = 0;
    return h;
}

// Moves a string to a larger block or grows its block in place, so that it
// holds capacity characters. kind-specific sizes come from the caller.
template <class Char>
bool growString(RefStringHeader*& header, std::size_t capacity, std::size_t overhead, ArrayAllocator& allocator)
{
    // Converts characters to block bytes; for char16_t, capacity 10 is 10 * 2 + 14 = 34 bytes.
    const std::size_t want = capacity * sizeof(Char) + overhead;
    const std::size_t have = std::size_t(header->capacity) * sizeof(Char) + overhead;
    std::size_t committed = 0;
    // Growing in place keeps the header address and needs no copy, so a new block is the fallback.
    if (ArrayAllocator::growInPlace(header, want, have, true, &committed)) {
        header->capacity = clampCapacity((committed - overhead) / sizeof(Char));
        return true;
    }
    std::size_t granted = 0;
    void* block = allocator.alloc(want, 0, &granted);
    if (block == nullptr)
        return false;
    auto* fresh = static_cast<RefStringHeader*>(block);
    fresh->extraOwners = header->extraOwners;
    fresh->length = header->length;
    fresh->capacity = clampCapacity((granted - overhead) / sizeof(Char));
    // Copies the terminator too, hence length + 1. The header fields are set one by one because
    // the capacity differs.
    std::memcpy(reinterpret_cast<char*>(fresh) + kHeaderBytes, reinterpret_cast<const char*>(header) + kHeaderBytes,
                (std::size_t(header->length) + 1) * sizeof(Char));
    // The old block is freed only after the copy; a failed allocation above returns with the
    // string untouched.
    ArrayAllocator::free(header);
    header = fresh;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// RefString

RefString::RefString() noexcept : header_(narrowEmpty()) {}

// header_ must be valid before fromCString() runs, since building releases the previous block. A
// failure here shows only as an empty string.
RefString::RefString(const char* text) noexcept : header_(narrowEmpty()) { fromCString(text); }

RefString::RefString(const char* bytes, std::uint32_t length) noexcept : header_(narrowEmpty())
{
    fromBytes(bytes, length);
}

RefString::RefString(const RefString& other) noexcept : header_(other.header_) { share(); }

// Ownership moves over, so the count stays the same, and the source remains a usable empty string.
RefString::RefString(RefString&& other) noexcept : header_(other.header_) { other.header_ = narrowEmpty(); }

RefString& RefString::operator=(const RefString& other) noexcept
{
    // Counting up before releasing covers self-assignment and two strings on one block: a sole
    // owner goes from 0 to 1 and back to 0 instead of being freed.
    other.share();
    release();
    header_ = other.header_;
    return *this;
}

RefString& RefString::operator=(RefString&& other) noexcept
{
    // Without this check a self-move would release the block and then keep pointing at it.
    if (this != &other) {
        release();
        header_ = other.header_;
        other.header_ = narrowEmpty();
    }
    return *this;
}

RefString::~RefString() { release(); }

bool RefString::isSharedEmpty() const { return header_ == narrowEmpty(); }

void RefString::share() const
{
    if (header_ != narrowEmpty())
        ++header_->extraOwners;
}

// Leaves header_ as it was, possibly pointing at freed memory, so a caller that lives on must
// assign it next.
void RefString::release()
{
    if (header_ == narrowEmpty())
        return;
    // With three owners the field is 2; two releases bring it to 0 and the third frees the block.
    if (header_->extraOwners > 0) {
        --header_->extraOwners;
        return;
    }
    ArrayAllocator::free(header_);
}

void RefString::setEmpty()
{
    release();
    header_ = narrowEmpty();
}

bool RefString::build(const void* bytes, std::uint32_t length)
{
    // The new block is filled before the old one is released, so the source
    // may be this string's own text.
    RefStringHeader* fresh = length > kMaxLength ? nullptr : allocateNarrow(length, 0);
    if (fresh == nullptr) {
        setEmpty();
        return false;
    }
    // Skips memcpy for length 0, where bytes may be null. The result still gets a block of its
    // own, so isSharedEmpty() is false for it.
    if (length != 0)
        std::memcpy(narrowText(fresh), bytes, length);
    fresh->length = length;
    narrowText(fresh)[length] = 0;
    release();
    header_ = fresh;
    return true;
}

bool RefString::fromCString(const char* text)
{
    if (text == nullptr)
        text = "";
    const std::size_t length = std::strlen(text);
    // Checked as size_t, before the cast below could cut the length down to 32 bits.
    if (length > kMaxLength) {
        setEmpty();
        return false;
    }
    return build(text, std::uint32_t(length));
}

bool RefString::fromBytes(const void* bytes, std::uint32_t length)
{
    assert(bytes != nullptr || length == 0);
    return build(bytes, length);
}

// Makes room without changing length or text. Capacity 0 returns at once and leaves even the
// shared empty instance in place; any other accepted capacity ends, on success, with a block that
// may be written. Pointers from text() taken earlier may be stale afterwards.
bool RefString::reserve(std::uint32_t capacity)
{
    if (capacity == 0)
        return true;
    if (capacity > kMaxLength)
        return false;
    assert(header_->extraOwners == 0 && "only the sole owner may write into a string");
    // The shared empty instance is read-only, so the string first gets a small block, which may
    // already be large enough.
    if (header_ == narrowEmpty()) {
        RefStringHeader* fresh = allocateNarrow(0, 0);
        if (fresh == nullptr)
            return false;
        header_ = fresh;
    }
    if (header_->capacity >= capacity)
        return true;
    return growString<char>(header_, capacity, kNarrowOverhead, narrowAllocator());
}

bool RefString::append(char c)
{
    if (header_->length >= kMaxLength || !reserve(header_->length + 1))
        return false;
    // Fetched after reserve(), which may have moved the block.
    char* t = text();
    t[header_->length] = c;
    ++header_->length;
    t[header_->length] = 0;
    return true;
}

bool RefString::append(const char* bytes, std::uint32_t length)
{
    if (length == 0)
        return true;
    // Added in 64 bits: 3,000,000,000 + 2,000,000,000 would wrap to 705,032,704 in 32 and pass the
    // limit check.
    const std::uint64_t total = std::uint64_t(header_->length) + length;
    if (total > kMaxLength)
        return false;
    // bytes may point into this string's own block, which reserve may move.
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t own = reinterpret_cast<std::uintptr_t>(text());
    // Compared as integers, since ordering pointers into unrelated objects is not defined. For
    // "abcdef" with bytes at its "c" and length 3, the offset is 2; after a move the source is
    // found again there, giving "abcdefcde".
    const bool self = b >= own && b <= own + header_->length;
    const std::size_t offset = self ? std::size_t(b - own) : 0;
    if (!reserve(std::uint32_t(total)))
        return false;
    if (self)
        bytes = text() + offset;
    std::memmove(text() + header_->length, bytes, length);
    header_->length = std::uint32_t(total);
    text()[total] = 0;
    return true;
}

bool RefString::append(const RefString& other)
{
    // Appending a string to itself is handled by append(bytes), which notices
    // that the bytes lie in its own block.
    return append(other.c_str(), other.length());
}

bool RefString::equals(const char* t) const
{
    // Null counts as an empty text, as in fromCString().
    if (t == nullptr)
        return header_->length == 0;
    const std::size_t n = std::strlen(t);
    // Comparing lengths first also separates texts with an embedded zero: a 3-byte "a", 0, "b"
    // does not equal "a".
    return n == header_->length && std::memcmp(text(), t, n) == 0;
}

bool RefString::operator==(const RefString& other) const
{
    return header_->length == other.header_->length && std::memcmp(text(), other.text(), header_->length) == 0;
}

// ---------------------------------------------------------------------------
// WideRefString

WideRefString::WideRefString() noexcept : header_(wideEmpty()) {}

WideRefString::WideRefString(const WideRefString& other) noexcept : header_(other.header_) { share(); }

WideRefString::WideRefString(WideRefString&& other) noexcept : header_(other.header_) { other.header_ = wideEmpty(); }

WideRefString& WideRefString::operator=(const WideRefString& other) noexcept
{
    // Same order as in RefString: share first, so that assigning a string to itself cannot free
    // its block.
    other.share();
    release();
    header_ = other.header_;
    return *this;
}

WideRefString& WideRefString::operator=(WideRefString&& other) noexcept
{
    if (this != &other) {
        release();
        header_ = other.header_;
        other.header_ = wideEmpty();
    }
    return *this;
}

WideRefString::~WideRefString() { release(); }

bool WideRefString::isSharedEmpty() const { return header_ == wideEmpty(); }

void WideRefString::share() const
{
    if (header_ != wideEmpty())
        ++header_->extraOwners;
}

void WideRefString::release()
{
    if (header_ == wideEmpty())
        return;
    if (header_->extraOwners > 0) {
        --header_->extraOwners;
        return;
    }
    ArrayAllocator::free(header_);
}

void WideRefString::setEmpty()
{
    release();
    header_ = wideEmpty();
}

// Unlike allocateNarrow(), leaves length and text unset; the caller must fill both and the
// terminator before adopt(). For 5 units it asks for 24 bytes, and a grant of 32 would give
// capacity (32 - 14) / 2 = 9.
RefStringHeader* WideRefString::allocate(std::uint32_t n)
{
    if (n > kMaxLength)
        return nullptr;
    const std::size_t bytes = std::size_t(n) * 2 + kWideOverhead;
    std::size_t granted = 0;
    void* block = wideAllocator().alloc(bytes, bytes, &granted);
    if (block == nullptr)
        return nullptr;
    auto* h = static_cast<RefStringHeader*>(block);
    h->extraOwners = 0;
    h->capacity = clampCapacity((granted - kWideOverhead) / 2);
    return h;
}

// Takes over a finished block without counting it up. It must not be the block already held, which
// release() could free.
void WideRefString::adopt(RefStringHeader* block)
{
    assert(block != nullptr && block->length <= block->capacity);
    release();
    header_ = block;
}

bool WideRefString::fromUtf16(const char16_t* t, std::uint32_t length)
{
    RefStringHeader* fresh = allocate(length);
    if (fresh == nullptr) {
        setEmpty();
        return false;
    }
    // length counts UTF-16 units, not characters, and surrogates are copied unchecked. Copying
    // before adopt() lets t point into this string's own text.
    if (length != 0)
        std::memcpy(wideText(fresh), t, std::size_t(length) * 2);
    fresh->length = length;
    wideText(fresh)[length] = 0;
    adopt(fresh);
    return true;
}

bool WideRefString::fromUtf16(const char16_t* t)
{
    std::size_t n = 0;
    if (t != nullptr) {
        while (t[n] != 0)
            ++n;
    }
    if (n > kMaxLength) {
        setEmpty();
        return false;
    }
    static const char16_t kNothing[1] = {0};
    return fromUtf16(t != nullptr ? t : kNothing, std::uint32_t(n));
}

bool WideRefString::fromUtf8(const char* utf8)
{
    if (utf8 == nullptr)
        utf8 = "";
    const char* end = utf8 + std::strlen(utf8);
    std::size_t units = 0;
    // The first pass only measures. Both passes use the same decoder, so the second writes exactly
    // this many units, even for malformed input. A 1-byte, a 3-byte and a 4-byte sequence give 1 +
    // 1 + 2 = 4 units.
    for (const char* s = utf8; s < end;)
        units += utf::utf16Size(utf::nextCodePointLenient(s, end));
    if (units > kMaxLength) {
        setEmpty();
        return false;
    }
    RefStringHeader* fresh = allocate(std::uint32_t(units));
    if (fresh == nullptr) {
        setEmpty();
        return false;
    }
    char16_t* out = wideText(fresh);
    for (const char* s = utf8; s < end;)
        out += utf::encodeCodePoint(utf::nextCodePointLenient(s, end), out);
    *out = 0;
    fresh->length = std::uint32_t(units);
    adopt(fresh);
    return true;
}

bool WideRefString::toUtf8(RefString& out) const
{
    const char16_t* t = text();
    const char16_t* end = t + header_->length;
    // 64 bits wide because one UTF-16 unit can need three bytes, so the sum may exceed 32 bits.
    std::uint64_t bytes = 0;
    for (const char16_t* p = t; p < end;)
        bytes += utf::utf8Size(utf::nextCodePointLenient(p, end));
    // The old content of out is dropped even when the conversion fails later; an empty source
    // leaves it at the shared empty instance.
    out.setEmpty();
    if (bytes == 0)
        return true;
    // Reserving the full size up front means the appends below find their room ready.
    if (bytes > kMaxLength || !out.reserve(std::uint32_t(bytes)))
        return false;
    char buffer[64];
    std::uint32_t used = 0;
    for (const char16_t* p = t; p < end;) {
        // Four bytes is the longest UTF-8 sequence: with 60 used the next one still fits, with 61
        // the buffer is flushed first.
        if (used + 4 > sizeof buffer) {
            if (!out.append(buffer, used))
                return false;
            used = 0;
        }
        used += std::uint32_t(utf::encodeCodePoint(utf::nextCodePointLenient(p, end), buffer + used));
    }
    // Writes the remainder; at least one sequence is pending here, as the empty case returned
    // earlier.
    return out.append(buffer, used);
}

bool WideRefString::reserve(std::uint32_t capacity)
{
    if (capacity == 0)
        return true;
    if (capacity > kMaxLength)
        return false;
    assert(header_->extraOwners == 0 && "only the sole owner may write into a string");
    // As in the narrow reserve(), the read-only empty instance is swapped for an own block before
    // any write.
    if (header_ == wideEmpty()) {
        std::size_t granted = 0;
        void* block = wideAllocator().alloc(kWideOverhead, 0, &granted);  // a 16-byte block, capacity 1
        if (block == nullptr)
            return false;
        auto* h = static_cast<RefStringHeader*>(block);
        h->extraOwners = 0;
        h->capacity = clampCapacity((granted - kWideOverhead) / 2);
        h->length = 0;
        wideText(h)[0] = 0;
        header_ = h;
    }
    if (header_->capacity >= capacity)
        return true;
    return growString<char16_t>(header_, capacity, kWideOverhead, wideAllocator());
}

bool WideRefString::append(char16_t c)
{
    // The length test comes first, so length + 1 cannot pass the limit.
    if (header_->length >= kMaxLength || !reserve(header_->length + 1))
        return false;
    char16_t* t = text();
    t[header_->length] = c;
    ++header_->length;
    t[header_->length] = 0;
    return true;
}

bool WideRefString::append(const WideRefString& other)
{
    // Read before anything changes, as other may be this very string: "ab" appended to itself
    // copies 2 units to give "abab".
    const std::uint32_t n = other.header_->length;
    if (n == 0)
        return true;
    const std::uint64_t total = std::uint64_t(header_->length) + n;
    if (total > kMaxLength)
        return false;
    const bool self = other.header_ == header_;
    if (!reserve(std::uint32_t(total)))
        return false;
    // Chosen after reserve(), so a moved block is read at its new address.
    const char16_t* source = self ? text() : other.text();
    std::memmove(text() + header_->length, source, std::size_t(n) * 2);
    header_->length = std::uint32_t(total);
    text()[total] = 0;
    return true;
}

bool WideRefString::operator==(const WideRefString& other) const
{
    // The byte size is twice the length; memcmp runs only when the lengths agree, so it stays
    // inside both texts.
    return header_->length == other.header_->length &&
           std::memcmp(text(), other.text(), std::size_t(header_->length) * 2) == 0;
}
