/*
 * Tells, from preprocessor symbols fixed at build time, whether an engine operation counts as
 * built, and gives its name as text. A slot is built unless its QV_DRIVER_PENDING_ symbol is
 * defined, so a build that defines none of them reports every listed slot as built. Each symbol
 * ends in the string that engineSlotName returns for the same slot, so a new slot needs matching
 * entries in both switches.
 */
#include "tools/driver/EngineSlots.h"

bool engineSlotBuilt(EngineSlot slot)
{
    switch (slot) {
    case EngineSlot::JoinVertices:
#ifdef QV_DRIVER_PENDING_joinCoincidentVertices
        return false;
#else
        return true;
#endif
    case EngineSlot::JoinNormals:
#ifdef QV_DRIVER_PENDING_joinMeshNormals
        return false;
#else
        return true;
#endif
    case EngineSlot::JoinUVs:
#ifdef QV_DRIVER_PENDING_joinMeshUVs
        return false;
#else
        return true;
#endif
    case EngineSlot::FixTJunctions:
#ifdef QV_DRIVER_PENDING_fixTJunctions
        return false;
#else
        return true;
#endif
    case EngineSlot::BoundaryStats:
#ifdef QV_DRIVER_PENDING_analyzeBoundaryEdges
        return false;
#else
        return true;
#endif
    case EngineSlot::Watertightness:
#ifdef QV_DRIVER_PENDING_analyzeWatertightness
        return false;
#else
        return true;
#endif
    case EngineSlot::OrderFaces:
#ifdef QV_DRIVER_PENDING_orderFaces
        return false;
#else
        return true;
#endif
    }
    // Reached only by a value that has no case above, which therefore counts as not built.
    return false;
}

const char* engineSlotName(EngineSlot slot)
{
    switch (slot) {
    case EngineSlot::JoinVertices: return "joinCoincidentVertices";
    case EngineSlot::JoinNormals: return "joinMeshNormals";
    case EngineSlot::JoinUVs: return "joinMeshUVs";
    case EngineSlot::FixTJunctions: return "fixTJunctions";
    case EngineSlot::BoundaryStats: return "analyzeBoundaryEdges";
    case EngineSlot::Watertightness: return "analyzeWatertightness";
    case EngineSlot::OrderFaces: return "orderFaces";
    }
    return "?";
}
