#include "model/NodePayload.h"

// Out of line on purpose: inlined into callers, the delete behind the count
// test makes the compiler's use-after-free analysis flag later releases of
// other payloads.
void NodePayload::release(NodePayload* payload)
{
    if (payload == nullptr)
        return;
    if (payload->extraOwners > 0)
        --payload->extraOwners;
    else
        delete payload;
}
