// Which engine operations the driver may call in this build.
//
// An engine pass that is not in the build yet is answered by a placeholder
// that changes nothing and reports 0 ("nothing joined", "no open edge"),
// which the engine's interface cannot tell apart from a real result. The
// build (tools/CMakeLists.txt) tells the driver which operations are still
// placeholders, so that the driver reports them as not available instead of
// printing a result that was never computed.
#pragma once

enum class EngineSlot {
    JoinVertices,     // MeshEngine::joinCoincidentVertices (welding, post-import join)
    JoinNormals,      // MeshEngine::joinMeshNormals
    JoinUVs,          // MeshEngine::joinMeshUVs
    FixTJunctions,    // MeshEngine::fixTJunctions
    BoundaryStats,    // MeshEngine::analyzeBoundaryEdges
    Watertightness,   // MeshEngine::analyzeWatertightness
    OrderFaces,       // MeshEngine::orderFaces
};

// True when the operation is implemented in this build.
bool engineSlotBuilt(EngineSlot slot);
// The engine operation's name, for messages.
const char* engineSlotName(EngineSlot slot);
