// FaceOrder ('#FcO'): the order in which the writers emit a mesh's faces.
//
// The engine's vertex-cache ordering stores one in the mesh's attribute
// registry just before an export; the OBJ, PLY and STL writers look it up
// by tag and write face order.items[p] at output position p:
//
//     AttributeObjectHandle h;
//     if (core.attributes.find(h, tags::FaceOrder))
//         const FaceOrder* fo = h.get<FaceOrder>();
//
// The faces themselves are not moved. Nothing updates the order when the
// faces change afterwards (simplification, welding, repair), so a reader of
// it checks that it is still a permutation of the live faces before using
// it, and falls back to the stored order otherwise.
//
// This header holds the record and the writers' check (usableFaceOrder);
// the ordering pass that fills it lives in repair/FaceSequencing.h.
#pragma once

#include "model/AttributeRegistry.h"
#include "model/MeshCore.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class FaceOrder final : public AttributeObject {
    QV_POOLED_OBJECT(FaceOrder)
public:
    FaceOrder() = default;
    ~FaceOrder() override = default;

    // Face slot to write at each output position; one entry per live face.
    PooledArray<std::uint32_t> order;
    // MeshCore::faceSlotCounter when the order was made. Any later change of
    // face slots (a face added, removed, moved or swapped) makes them differ.
    std::uint32_t faceSlotStamp = 0;

    // Whether the order still names the core's faces as they were ordered:
    // no face slot changed since and one entry per live face. A writer uses
    // the order only then.
    bool isCurrentFor(const MeshCore& core) const
    {
        return faceSlotStamp == core.faceSlotCounter && order.count == core.faceCount;
    }
};

// The order a writer follows for the core's faces: the core's FaceOrder
// while it is current (isCurrentFor) and names every live face exactly
// once; else null, and the faces go out in slot order. Binds handle to the
// record (releasing what it held), which keeps it alive while the writer
// uses it.
const FaceOrder* usableFaceOrder(MeshCore& core, AttributeObjectHandle& handle);
