/*
 * Checks a stored face order against the live faces before a writer follows it; a failed
 * allocation also rejects the order.
 */
#include "model/FaceOrder.h"

#include "model/Tags.h"
#include "runtime/PooledArray.h"

namespace {

bool namesEveryLiveFaceOnce(const MeshCore& core, const FaceOrder& order)
{
    if (!order.isCurrentFor(core))
        return false;
    PooledBitArray seen;
    if (!seen.assign(core.faceSlotCount, false))
        return false;
    // The entry count already equals the live face count, so without dead or repeated slots no
    // face can be missing.
    for (std::uint32_t p = 0; p < order.order.count; ++p) {
        const std::uint32_t f = order.order.items[p];
        if (!core.isFaceLive(f) || seen.test(f))
            return false;
        seen.set(f);
    }
    return true;
}

}  // namespace

const FaceOrder* usableFaceOrder(MeshCore& core, AttributeObjectHandle& handle)
{
    handle.release();
    if (!core.attributes.find(handle, tags::FaceOrder))
        return nullptr;
    const FaceOrder* order = handle.get<FaceOrder>();
    if (order != nullptr && namesEveryLiveFaceOnce(core, *order))
        return order;
    // A rejected record does not stay bound to the caller's handle.
    handle.release();
    return nullptr;
}
