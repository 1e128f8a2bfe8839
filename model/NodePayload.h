// NodePayload: base of the reference-counted objects that scene nodes hold
// (Mesh, Material, ImageData, Transform).
//
// Ownership convention, used by every counted object of the model:
// extraOwners is the number of owners *beyond the first*, so a payload fresh
// from its constructor has exactly one owner (its creator) and a count of 0.
//   acquire  adds one owner;
//   release  subtracts one, or destroys the payload when the count is
//            already 0 (the caller was the last owner).
// Destruction goes through the virtual destructor, so every concrete payload
// returns its block to its own pool (QV_POOLED_OBJECT in runtime/StaticPools.h).
//
// The counts are plain integers: payloads are touched only under the
// document's engine lock (or by one thread that owns them alone).
//
//     Material* m = new Material();     // one owner, null when out of memory
//     binding.material = m; m->acquire();  // second owner
//     NodePayload::release(m);          // back to one owner
#pragma once

#include "model/Tags.h"
#include "runtime/RefString.h"

#include <cstdint>

class NodePayload {
public:
    NodePayload(const NodePayload&) = delete;
    NodePayload& operator=(const NodePayload&) = delete;

    // Adds one owner.
    void acquire() { ++extraOwners; }

    // Gives up one owner's share: counts down, or deletes the payload when it
    // had a single owner. Null is ignored.
    static void release(NodePayload* payload);

    // release() that also nulls the caller's pointer, for owning fields.
    template <class T>
    static void releaseAndClear(T*& payload)
    {
        release(payload);
        payload = nullptr;
    }

    // Owners beyond the first (0 = exactly one owner).
    std::int32_t extraOwners = 0;
    // Display name; the shared empty string by default.
    RefString name;
    // Four-character kind code: 'Mesh', 'Mtrl', 'Imge' or 'Trns'.
    std::uint32_t tag;

    // Deleting destructor: runs the concrete payload's destructor and frees
    // its block to its pool. Owners call release(), never delete, so that
    // shared payloads survive until their last owner lets go.
    virtual ~NodePayload() = default;

protected:
    explicit NodePayload(std::uint32_t kindTag) : tag(kindTag) {}
};

// An object that a node or a material owns and deletes with itself (the FBX
// exchange keeps its per-node scene context and its source materials here).
// Deleted through this virtual destructor.
class OwnedObject {
public:
    virtual ~OwnedObject() = default;
};

// Kind codes of the payloads.
namespace payload_tags {
inline constexpr std::uint32_t Mesh = tags::Mesh;  // 'Mesh'
inline constexpr std::uint32_t Material = makeTag("Mtrl");
inline constexpr std::uint32_t Image = makeTag("Imge");
inline constexpr std::uint32_t Transform = makeTag("Trns");
}  // namespace payload_tags
