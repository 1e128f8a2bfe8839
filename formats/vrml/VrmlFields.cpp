// The field classes of the VRML reader: value parses, empty copies, clones
// (see VrmlFields.h). Value grammar: VRML97 (ISO/IEC 14772-1) clause 5.
#include "formats/vrml/VrmlFields.h"

#include "formats/vrml/VrmlTokenizer.h"

#include <algorithm>
#include <cstdio>

namespace {

// Out of memory while a value grows: no message fits, so the parse just
// stops (the error flag ends every enclosing parse).
bool outOfMemory(VrmlTokenizer& t)
{
    // Returning false lets a caller end an element reader with "|| outOfMemory(t)".
    t.error = 1;
    return false;
}

// The list grammar shared by the multiple-valued types but MFNode: one bare
// element, or '[' elements ']'. read() takes the element's first token
// itself (it is pushed back for it), so that each element reader sees the
// whole element.
template <class ReadElement>
bool parseList(VrmlTokenizer& t, std::uint32_t elementKind, ReadElement read)
{
    // Set once '[' has been read. "[ 1 2 ]" reads two elements and ends at the bracket, "[ ]" is a
    // valid empty list, and a bare "1" returns after one element, leaving what follows to the
    // enclosing parse. A second '[' or a ']' without its partner is an error.
    bool inside = false;
    for (;;) {
        const std::uint32_t kind = t.next();
        if (kind == kVrmlOpenBracket) {
            if (inside)
                return t.reportUnexpected(kind);
            inside = true;
        } else if (kind == kVrmlCloseBracket) {
            return inside ? true : t.reportUnexpected(kind);
        } else if (kind == elementKind) {
            t.pushBack(kind);
            // Every element reader consumes its token or fails, so this loop
            // always moves on.
            if (!read())
                return false;
            if (!inside)
                return true;
        } else {
            // Any other token, including one that marks the end of the input, stops the loop with
            // an error, so an unclosed list cannot run on. Lists of numbers get the message about
            // a missing number.
            return elementKind == kVrmlNumber ? t.reportNotNumber(kind) : t.reportUnexpected(kind);
        }
    }
}

// readVec, and on failure the offending token reported as unexpected
// (unless readVec reported a number out of range itself).
bool takeVec(VrmlTokenizer& t, float* out, int n)
{
    if (t.readVec(out, n))
        return true;
    if (t.error)
        return false;
    return t.reportNotNumber(t.next());
}

// Walks from the oldest chunk to the newest, so the order is kept. On failure the target holds
// only part of the items, and the caller has to discard it.
template <class Item, int Capacity>
bool copyChunks(const ChunkList<Item, Capacity>& from, ChunkList<Item, Capacity>& to)
{
    for (auto* c = from.oldest; c != nullptr; c = c->newer)
        for (int i = 0; i < from.itemsIn(c); ++i)
            if (to.append(c->items[i]) == nullptr)
                return false;
    return true;
}

// Carries over what identifies a field, namely name, id and access, but not its value, which stays
// as the default constructor leaves it. Field is deduced from the argument, so each newEmpty gets
// an object of its own class.
template <class Field>
Field* emptyLike(const Field& from)
{
    Field* f = new Field();
    if (f != nullptr) {
        f->name = from.name;
        f->fieldId = from.fieldId;
        f->access = from.access;
    }
    return f;
}

template <class T>
void copyValue(T& to, const T& from)
{
    to = from;
}
// Chosen for value members that are arrays, such as those of SFColor and SFRotation, because
// arrays cannot be assigned. It lets cloneValue treat all single-value classes alike.
template <class T, std::size_t N>
void copyValue(T (&to)[N], const T (&from)[N])
{
    std::copy(from, from + N, to);
}

// A copy of a single-value field.
template <class Field>
Field* cloneValue(const Field& from)
{
    Field* f = emptyLike(from);
    if (f != nullptr)
        copyValue(f->value, from.value);
    return f;
}

// A copy of a list field kept in chunks; null (nothing left behind) when
// memory runs out.
template <class Field>
Field* cloneChunkList(const Field& from)
{
    Field* f = emptyLike(from);
    if (f != nullptr && !copyChunks(from.values, f->values)) {
        f->destroy();
        f = nullptr;
    }
    return f;
}

// The pixel an SFImage integer stands for, by component count (clause
// 5.5): red in the lowest byte, alpha in the highest.
std::uint32_t imagePixel(std::uint32_t v, std::int32_t components)
{
    // With 3 components 0xFF8000 splits into r = 0xFF, g = 0x80, b = 0 and keeps a = 255, giving
    // 0xFF0080FF. With 2 components the upper byte is the grey level and the lower one alpha. A
    // component count outside 1 to 4 gives opaque black.
    std::uint32_t r = 0, g = 0, b = 0, a = 255;
    switch (components) {
    case 1: r = g = b = v & 0xFF; break;
    case 2: r = g = b = (v >> 8) & 0xFF, a = v & 0xFF; break;
    case 3: r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF; break;
    case 4: r = v >> 24, g = (v >> 16) & 0xFF, b = (v >> 8) & 0xFF, a = v & 0xFF; break;
    default: break;
    }
    return r | (g << 8) | (b << 16) | (a << 24);
}

// The largest image the reader takes (the pixel array counts in 32 bits of
// 4-byte pixels).
constexpr std::int64_t kMaxImagePixels = 0x10000000;

}  // namespace

// ---- MFColor ------------------------------------------------------------------

bool VrmlMFColor::parse(VrmlTokenizer& t)
{
    // The element is appended first and then read in place, so a failed read leaves an unfinished
    // element behind, and the parse ends there. As in the other list parses, values is not cleared
    // beforehand: a field meant to hold only the file's list must start out empty.
    return parseList(t, kVrmlNumber, [&] {
        auto* colour = values.append({0.0f, 0.0f, 0.0f});
        return colour != nullptr ? takeVec(t, colour->data(), 3) : outOfMemory(t);
    });
}

VrmlField* VrmlMFColor::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFColor::clone() const { return cloneChunkList(*this); }

// ---- MFFloat ------------------------------------------------------------------

bool VrmlMFFloat::parse(VrmlTokenizer& t)
{
    // The number is read before anything is appended, so a bad token adds no element.
    return parseList(t, kVrmlNumber, [&] {
        float v = 0.0f;
        if (!t.takeFloat(v))
            return false;
        return values.append(v) != nullptr || outOfMemory(t);
    });
}

VrmlField* VrmlMFFloat::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFFloat::clone() const { return cloneChunkList(*this); }

// ---- MFInt32 ------------------------------------------------------------------

bool VrmlMFInt32::parse(VrmlTokenizer& t)
{
    return parseList(t, kVrmlNumber, [&] {
        std::int32_t v = 0;
        if (!t.takeInt(v))
            return false;
        if (values.append(v) == nullptr)
            return outOfMemory(t);
        // Both counters must keep step with values. For a coordIndex of "0 1 2 -1 2 3 0 -1" total
        // ends at 8 and minusOnes at 2; in that field -1 marks the end of a face.
        ++total;
        if (v == -1)
            ++minusOnes;
        return true;
    });
}

VrmlField* VrmlMFInt32::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFInt32::clone() const
{
    auto* f = cloneChunkList(*this);
    if (f == nullptr)
        return nullptr;
    // The chunk copy transfers only the values, so the counters have to be copied separately.
    f->total = total;
    f->minusOnes = minusOnes;
    return f;
}

// ---- MFVec2f ------------------------------------------------------------------

bool VrmlMFVec2f::parse(VrmlTokenizer& t)
{
    return parseList(t, kVrmlNumber, [&] {
        auto* pair = values.append({0.0f, 0.0f});
        return pair != nullptr ? takeVec(t, pair->data(), 2) : outOfMemory(t);
    });
}

VrmlField* VrmlMFVec2f::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFVec2f::clone() const { return cloneChunkList(*this); }

// ---- MFVec3f ------------------------------------------------------------------

bool VrmlMFVec3f::parse(VrmlTokenizer& t)
{
    return parseList(t, kVrmlNumber, [&] {
        auto* triple = values.append({0.0, 0.0, 0.0});
        if (triple == nullptr)
            return outOfMemory(t);
        // Counted as soon as the element exists, so total matches the list even if one of its
        // three numbers then fails to parse.
        ++total;
        // Doubles, unnarrowed: coordinates keep their precision for
        // double-precision meshes.
        for (int i = 0; i < 3; ++i)
            if (!t.takeNumber((*triple)[std::size_t(i)], t.pointLimit))
                return false;
        return true;
    });
}

VrmlField* VrmlMFVec3f::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFVec3f::clone() const
{
    auto* f = cloneChunkList(*this);
    if (f == nullptr)
        return nullptr;
    // cloneChunkList knows nothing of total, and without this line the copy would hold points but
    // report none.
    f->total = total;
    return f;
}

// ---- MFRotation ---------------------------------------------------------------

bool VrmlMFRotation::parse(VrmlTokenizer& t)
{
    return parseList(t, kVrmlNumber, [&] {
        // Starts as a rotation of zero about z. pushBack only reports success, so the new element
        // is looked up again through values.items below; such a pointer must not be kept across
        // the next pushBack, which may move the array.
        if (!values.pushBack({0.0f, 0.0f, 1.0f, 0.0f}))
            return outOfMemory(t);
        return takeVec(t, values.items[values.count - 1].data(), 4);
    });
}

VrmlField* VrmlMFRotation::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFRotation::clone() const
{
    // A failed copy destroys the new field and returns null, so the caller gets either a full copy
    // or nothing.
    auto* f = emptyLike(*this);
    if (f != nullptr && !f->values.copyFrom(values))
        f->destroy(), f = nullptr;
    return f;
}

// ---- MFString -----------------------------------------------------------------

bool VrmlMFString::parse(VrmlTokenizer& t)
{
    return parseList(t, kVrmlString, [&] {
        (void)t.next();  // the string token, pushed back by the list
        // The token only announces a string; its characters are fetched by readString, which
        // therefore has to follow next() directly.
        return values.pushBack(t.readString()) || outOfMemory(t);
    });
}

VrmlField* VrmlMFString::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlMFString::clone() const
{
    auto* f = emptyLike(*this);
    if (f != nullptr && !f->values.copyFrom(values))
        f->destroy(), f = nullptr;
    return f;
}

// ---- MFNode -------------------------------------------------------------------

VrmlMFNode::~VrmlMFNode()
{
    // Gives up one share per entry. A node that has other owners, for example a cloned list,
    // survives.
    for (std::uint32_t i = 0; i < nodes.count; ++i)
        releaseVrmlNode(nodes.items[i]);
}

bool VrmlMFNode::parse(VrmlTokenizer& t) { return parseVrmlNodeList(t, *this); }

VrmlField* VrmlMFNode::newEmpty() const { return emptyLike(*this); }

// Copies the list but shares the nodes in it, so a change to a node shows through both fields.
VrmlField* VrmlMFNode::clone() const
{
    auto* f = emptyLike(*this);
    if (f == nullptr)
        return nullptr;
    if (!f->nodes.copyFrom(nodes)) {
        f->destroy();
        return nullptr;
    }
    // Each entry of the copy is a further owner, which balances the release in the destructor; a
    // node listed twice gains two. Entries must not be null.
    for (std::uint32_t i = 0; i < nodes.count; ++i)
        ++nodes.items[i]->extraOwners;
    f->topLevel = topLevel;
    f->singleValue = singleValue;
    return f;
}

// ---- SFBool -------------------------------------------------------------------

bool VrmlSFBool::parse(VrmlTokenizer& t)
{
    // Only the two boolean keywords are accepted, so a number such as 1 is an error. On an error
    // the previous value is kept.
    const std::uint32_t kind = t.next();
    if (kind == kVrmlTrue)
        value = 1;
    else if (kind == kVrmlFalse)
        value = 0;
    else
        return t.reportUnexpected(kind);
    return true;
}

VrmlField* VrmlSFBool::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlSFBool::clone() const { return cloneValue(*this); }

// ---- SFColor, SFVec2f, SFVec3f, SFRotation ------------------------------------

bool VrmlSFColor::parse(VrmlTokenizer& t) { return takeVec(t, value, 3); }
VrmlField* VrmlSFColor::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFColor::clone() const { return cloneValue(*this); }

bool VrmlSFVec2f::parse(VrmlTokenizer& t) { return takeVec(t, value, 2); }
VrmlField* VrmlSFVec2f::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFVec2f::clone() const { return cloneValue(*this); }

bool VrmlSFVec3f::parse(VrmlTokenizer& t)
{
    // Components are stored one by one, so a failure at the second leaves the first already
    // replaced.
    for (int i = 0; i < 3; ++i)
        if (!t.takeFloat(value[i]))
            return false;
    return true;
}
VrmlField* VrmlSFVec3f::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFVec3f::clone() const { return cloneValue(*this); }

bool VrmlSFRotation::parse(VrmlTokenizer& t) { return takeVec(t, value, 4); }
VrmlField* VrmlSFRotation::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFRotation::clone() const { return cloneValue(*this); }

// ---- SFFloat, SFTime, SFInt32, SFString ---------------------------------------

bool VrmlSFFloat::parse(VrmlTokenizer& t) { return t.takeFloat(value); }
VrmlField* VrmlSFFloat::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFFloat::clone() const { return cloneValue(*this); }

// Read as a double: absolute VRML times are seconds since 1970, too large for a float to resolve
// single seconds.
bool VrmlSFTime::parse(VrmlTokenizer& t) { return t.takeNumber(value); }
VrmlField* VrmlSFTime::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFTime::clone() const { return cloneValue(*this); }

bool VrmlSFInt32::parse(VrmlTokenizer& t) { return t.takeInt(value); }
VrmlField* VrmlSFInt32::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFInt32::clone() const { return cloneValue(*this); }

bool VrmlSFString::parse(VrmlTokenizer& t)
{
    // The token kind is checked before readString is called, so on any other token the old value
    // stays.
    const std::uint32_t kind = t.next();
    if (kind != kVrmlString)
        return t.reportUnexpected(kind);
    value = t.readString();
    return true;
}
VrmlField* VrmlSFString::newEmpty() const { return emptyLike(*this); }
VrmlField* VrmlSFString::clone() const { return cloneValue(*this); }

// ---- SFImage ------------------------------------------------------------------

bool VrmlSFImage::parse(VrmlTokenizer& t)
{
    if (!t.takeInt(width) || !t.takeInt(height) || !t.takeInt(components))
        return false;
    // Multiplied in 64 bits because 70000 by 70000 gives 4900000000, which does not fit in 32.
    const std::int64_t count = std::int64_t(width) * std::int64_t(height);
    // The signs need their own test, since -2 by -3 has the acceptable product 6. The text buffer
    // is ample for two 32-bit numbers of at most 11 characters each.
    if (width < 0 || height < 0 || count > kMaxImagePixels) {
        char text[48];
        std::snprintf(text, sizeof text, "%d %d", int(width), int(height));
        t.reportText(kVrmlOutOfRange, text);
        return false;
    }
    // Pixels are appended as they are read, never reserved from the
    // declared size alone: a file cannot make us hold more than it spells
    // out. A hint caps the first reservation.
    pixels.clear();
    // The first reservation stops at 1048576 pixels, or 4 MiB; larger images grow through pushBack
    // as their pixels arrive.
    if (!pixels.reserve(0, std::uint32_t(count < 0x100000 ? count : 0x100000)))
        return outOfMemory(t);
    for (std::int64_t i = 0; i < count; ++i) {
        std::int32_t v = 0;
        if (!t.takeInt(v))
            return false;
        // The cast to unsigned matters for 4 components, where a red value of 0x80 or more makes
        // the integer negative and a signed shift would bring in sign bits.
        if (!pixels.pushBack(imagePixel(std::uint32_t(v), components)))
            return outOfMemory(t);
    }
    return true;
}

VrmlField* VrmlSFImage::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlSFImage::clone() const
{
    auto* f = emptyLike(*this);
    if (f == nullptr)
        return nullptr;
    // The pixels are copied first, as the only step here that can fail once the field exists; the
    // dimensions follow when the copy is certain to be returned.
    if (!f->pixels.copyFrom(pixels)) {
        f->destroy();
        return nullptr;
    }
    f->width = width;
    f->height = height;
    f->components = components;
    return f;
}

// ---- SFNode -------------------------------------------------------------------

VrmlSFNode::~VrmlSFNode() { releaseVrmlNode(node); }

bool VrmlSFNode::parse(VrmlTokenizer& t) { return parseVrmlNodeField(t, *this); }

VrmlField* VrmlSFNode::newEmpty() const { return emptyLike(*this); }

VrmlField* VrmlSFNode::clone() const
{
    auto* f = emptyLike(*this);
    // The copy refers to the same node and registers as one more owner, matched by the release in
    // its destructor. A field without a node yields a copy without one.
    if (f != nullptr && node != nullptr) {
        ++node->extraOwners;
        f->node = node;
    }
    return f;
}

// ---- nodes --------------------------------------------------------------------

VrmlNode::~VrmlNode()
{
    // Destroying a node field releases the node it holds, so a whole subtree goes this way,
    // recursively, as far as nodes have no other owner.
    for (std::uint32_t i = 0; i < fields.count; ++i)
        fields.items[i]->destroy();
}

// Ids belong to names and not to types: "color" is an SFNode in IndexedFaceSet but an SFColor in
// PointLight. The type check lets a caller cast the result to the class it asked for; a field with
// the right id and another type gives null.
VrmlField* VrmlNode::findField(std::uint32_t id, std::uint32_t fieldType) const
{
    for (std::uint32_t i = 0; i < fields.count; ++i) {
        VrmlField* f = fields.items[i];
        if (f->fieldId == id)
            return f->typeId() == fieldType ? f : nullptr;
    }
    return nullptr;
}

VrmlField* VrmlNode::findFieldNamed(const RefString& fieldName) const
{
    for (std::uint32_t i = 0; i < fields.count; ++i)
        if (fields.items[i]->name == fieldName)
            return fields.items[i];
    return nullptr;
}

// extraOwners counts owners beyond the first, so a node with two owners stands at 1: the first
// release lowers it to 0 and the second deletes the node. A null pointer is accepted, which lets
// an SFNode without a value be destroyed.
void releaseVrmlNode(VrmlNode* node)
{
    if (node == nullptr)
        return;
    if (node->extraOwners > 0) {
        --node->extraOwners;
        return;
    }
    delete node;
}
