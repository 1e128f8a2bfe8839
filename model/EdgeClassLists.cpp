/*
 * Creates and frees the edge-class record, handing it out only once its flag lookup table is
 * filled.
 */
#include "model/EdgeClassLists.h"

#include "runtime/StaticPools.h"

EdgeClassLists* createEdgeClassLists()
{
    EdgeClassLists* lists = poolNew<EdgeClassLists>();
    if (lists == nullptr)
        return nullptr;
    if (!lists->classOf.reserve(64, 0)) {
        poolDelete(lists);
        return nullptr;
    }
    // For m = 6 the texture bit is tested before the normal bit, giving class 2.
    for (std::uint32_t m = 0; m < 64; ++m)
        lists->classOf.items[m] = edgeClassOfFlags(std::uint8_t(m));
    lists->classOf.count = 64;
    return lists;
}

void destroyEdgeClassLists(EdgeClassLists* lists) { poolDelete(lists); }
