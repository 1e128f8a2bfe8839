// Vertex and face-set locks of one mesh: the `VertexLockFacade` interface.
//
// Storage lives in the mesh itself: the vertex channel '#FxV' (one byte per
// vertex) and the registry object '#FxV' (`LockSummary`: list of locked
// vertices, per-face-set lock bytes). The facade only binds handles to them,
// so a mesh keeps its locks when it leaves and re-enters an engine.
//
// Lock byte of a vertex: bit 1 locked; bit 2 lock toggled after the mesh got
// a simplification history (the next hierarchy build turns it into a toggle
// of bit 1); bit 4 locked through a locked face set (hierarchy build only).
//
// Reached through MeshEngine::vertexLocks(i). Indices are vertex indices of
// the mesh; out-of-range indices give false / null / 0.
#pragma once

#include <cstdint>

class VertexLockFacade {
public:
    // Sets (or, with toggle, flips) the lock bit of a vertex, making '#FxV'
    // when missing. On a prepared mesh every copy in the vertex's '#Dup' ring
    // gets the same byte. False for a bad index or an unbound facade.
    virtual bool lockVertex(std::uint32_t vertex, bool toggle) = 0;
    virtual bool isVertexLocked(std::uint32_t vertex) const = 0;  // byte != 0
    // Makes '#FxV' (bytes 0) and binds it: true. False when unbound, already
    // bound, or when an existing channel was merely bound.
    virtual bool createVertexLocks() = 0;
    virtual bool hasVertexLocks() const = 0;
    virtual std::uint8_t* lockBytes() = 0;  // null without '#FxV'
    virtual const std::uint8_t* lockBytes() const = 0;
    // False when the value is unchanged, the mesh has no such face set, or
    // the facade is unbound.
    virtual bool lockFaceSet(std::uint32_t faceSet, bool locked) = 0;
    virtual bool isFaceSetLocked(std::uint32_t faceSet) const = 0;
    virtual bool hasFaceSetLocks() const = 0;
    // Counts the vertices whose byte is exactly 1, 2 or 3 and rebuilds the
    // sorted list when the bytes changed since the last count.
    virtual std::uint32_t lockedVertexCount() = 0;
    // The list and its parts answer from the last count (0 / null until
    // lockedVertexCount ran after the last change). The list holds the
    // byte-1 vertices, then the byte-2 ones, then the byte-3 ones, each part
    // in increasing order.
    virtual std::uint32_t lockedListSize() const = 0;
    virtual std::uint32_t lockedCount1() const = 0;
    virtual std::uint32_t lockedCount2() const = 0;
    virtual std::uint32_t lockedCount3() const = 0;
    virtual const std::uint32_t* lockedVertices() const = 0;
    virtual const std::uint32_t* lockedVertices2() const = 0;
    virtual const std::uint32_t* lockedVertices3() const = 0;
    virtual ~VertexLockFacade() = default;  // releases its handles
};
