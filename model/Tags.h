// Four-character tags.
//
// Object kinds, attribute channels, registry objects and progress steps are
// named by up to four ASCII characters packed into one 32-bit value. The first
// character sits in the most significant *used* byte and unused high bytes are
// zero, so a short tag is simply the big-endian number of its characters:
//
//     '#N'   = 0x0000234E
//     '#UV'  = 0x00235556
//     '#UV2' = 0x23555632
//     'Mesh' = 0x4D657368
//
// This is exactly what a multi-character literal gives on the compilers this
// code was first written for, which is why files that store tags keep this
// order. Tag 0 is never a valid tag: registries use it to mark a free slot.
//
// All tags are compile-time constants: makeTag() is consteval, so a tag that
// is too long or empty fails to compile instead of silently truncating.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tag_detail {
// Deliberately not constexpr: reaching it during constant evaluation turns a
// malformed tag literal into a compile error.
inline void tagLiteralContainsNul() {}
}  // namespace tag_detail

// Packs the characters of a string literal into a tag. The literal must have
// one to four characters.
template <std::size_t N>
consteval std::uint32_t makeTag(const char (&text)[N])
{
    static_assert(N >= 2 && N <= 5, "a tag has one to four characters");
    std::uint32_t tag = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        // A NUL inside the literal would make the tag ambiguous with a
        // shorter one; refuse it at compile time.
        if (text[i] == '\0')
            tag_detail::tagLiteralContainsNul();
        tag = (tag << 8) | static_cast<unsigned char>(text[i]);
    }
    return tag;
}

// Writes the characters of a tag into out (at least 5 bytes) as a
// NUL-terminated string, skipping the zero high bytes of short tags. Used for
// logs and test messages. Returns out.
inline char* tagToText(std::uint32_t tag, char* out)
{
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((tag >> shift) & 0xFFu);
        if (c != '\0' || n > 0)
            out[n++] = c;
    }
    out[n] = '\0';
    return out;
}

// Tags of the mesh model. Where one tag names both a channel and a registry
// object (or channels of different element kinds), the constant is shared: a
// tag is unique only within one channel set or within the registry.
namespace tags {

// Object kind of a mesh payload.
inline constexpr std::uint32_t Mesh = makeTag("Mesh");

// Channels. V = vertex channel, C = corner channel, F = face channel.
inline constexpr std::uint32_t Normal = makeTag("#N");               // V float[3], F float[3]
inline constexpr std::uint32_t NormalBytes = makeTag("#Nb");         // V signed byte[3] (normal x 127)
inline constexpr std::uint32_t NormalIndex = makeTag("#Ni");         // C i32 index into indexed normals, -1 none
inline constexpr std::uint32_t UV = makeTag("#UV");                  // C i32 index, V float[2]
inline constexpr std::uint32_t UV2 = makeTag("#UV2");                // C i32 index, V float[2]
inline constexpr std::uint32_t EdgeFlags = makeTag("#B");            // C byte: EdgeFlags bits
inline constexpr std::uint32_t SmoothingGroups = makeTag("#SG");     // F u32 smoothing-group bits, default 0
inline constexpr std::uint32_t FaceSetIndex = makeTag("#FSi");       // F i32 face set, default 0, -1 removed
inline constexpr std::uint32_t DuplicateRing = makeTag("#Dup");      // V index: next copy at one position
inline constexpr std::uint32_t VertexSeamFlags = makeTag("#VFB");    // V byte, default 0
inline constexpr std::uint32_t VertexLocks = makeTag("#FxV");        // V byte lock bits; also a registry object
inline constexpr std::uint32_t VertexWeight = makeTag("#w");         // V float, default 1.0
inline constexpr std::uint32_t MeanCurvature = makeTag("#Vmc");      // V float
inline constexpr std::uint32_t GaussianCurvature = makeTag("#VGc");  // V float, default 0
inline constexpr std::uint32_t RingValues = makeTag("#VCf");         // V float
inline constexpr std::uint32_t SweptVolumeError = makeTag("#ErV");   // F float
inline constexpr std::uint32_t BoundaryAreaError = makeTag("#ErA");  // V float
inline constexpr std::uint32_t VertexError = makeTag("#Err");        // V float
inline constexpr std::uint32_t OriginalPositions = makeTag("#VOP");  // V float[3] (FBX exchange)
inline constexpr std::uint32_t SkinWeights = makeTag("#VWI");        // V record (FBX exchange)
inline constexpr std::uint32_t ImportIndex = makeTag("#VIx");        // V u32: the vertex's row at import (FBX exchange)

// Registry objects.
inline constexpr std::uint32_t SimplifySettings = makeTag("#SmA");  // MeshSimplifySettings
inline constexpr std::uint32_t History = makeTag("#SmH");           // MeshHistory
inline constexpr std::uint32_t VertexLockSummary = VertexLocks;     // '#FxV' lock summary object
inline constexpr std::uint32_t FaceSetWeights = makeTag("#FSw");    // face-set weight object
inline constexpr std::uint32_t JoinedVertexData = makeTag("#JVD");  // JoinedVertexData
inline constexpr std::uint32_t FaceOrder = makeTag("#FcO");         // FaceOrder
inline constexpr std::uint32_t StripSet = makeTag("#Str");          // StripSet
inline constexpr std::uint32_t FbxMaterialMap = makeTag("#AFM");    // object of the FBX exchange

}  // namespace tags

static_assert(tags::Normal == 0x234Eu);
static_assert(tags::UV == 0x235556u);
static_assert(tags::UV2 == 0x23555632u);
static_assert(tags::Mesh == 0x4D657368u);
