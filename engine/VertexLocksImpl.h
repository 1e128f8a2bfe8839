// The lock facade and the '#FxV' lock summary object.
#pragma once

#include <cstdint>

#include "engine/VertexLocks.h"
#include "model/MeshCore.h"

// Registry object '#FxV': the list of locked vertices and the face-set locks.
class LockSummary final : public AttributeObject {
    QV_POOLED_OBJECT(LockSummary)
public:
    // Byte-1 vertices, then byte-2, then byte-3, each part in index order.
    PooledArray<std::uint32_t> lockedList;
    PooledArray<std::uint8_t> faceSetLocks;  // one per face set, 0 or 1
    std::uint32_t lockedCount1 = 0;
    std::uint32_t lockedCount2 = 0;
    std::uint32_t lockedCount3 = 0;
    std::uint32_t lockedFaceSetCount = 0;
};

// Lock bits of a vertex's '#FxV' byte.
enum VertexLockBits : std::uint8_t {
    LockLocked = 1,
    LockChangedAfterHistory = 2,
    LockFromFaceSet = 4,
};

class VertexLockFacadeImpl final : public VertexLockFacade {
    QV_POOLED_OBJECT(VertexLockFacadeImpl)
public:
    VertexLockFacadeImpl() = default;
    ~VertexLockFacadeImpl() override;

    // Points the facade at a mesh and binds the lock channel and summary the
    // mesh already has, so locks set before read back as set.
    void bind(MeshCore* core);

    bool lockVertex(std::uint32_t vertex, bool toggle) override;
    bool isVertexLocked(std::uint32_t vertex) const override;
    bool createVertexLocks() override;
    bool hasVertexLocks() const override;
    std::uint8_t* lockBytes() override;
    const std::uint8_t* lockBytes() const override;
    bool lockFaceSet(std::uint32_t faceSet, bool locked) override;
    bool isFaceSetLocked(std::uint32_t faceSet) const override;
    bool hasFaceSetLocks() const override;
    std::uint32_t lockedVertexCount() override;
    std::uint32_t lockedListSize() const override;
    std::uint32_t lockedCount1() const override;
    std::uint32_t lockedCount2() const override;
    std::uint32_t lockedCount3() const override;
    const std::uint32_t* lockedVertices() const override;
    const std::uint32_t* lockedVertices2() const override;
    const std::uint32_t* lockedVertices3() const override;

    // Binds `locks` to '#FxV', making it (bytes 0) when missing.
    bool bindLocks();
    // Binds `summary` to the '#FxV' object, making it when missing.
    bool bindSummary();
    LockSummary* summaryObject() const { return summary.get<LockSummary>(); }

    MeshCore* core = nullptr;
    AttributeHandle locks;
    AttributeObjectHandle summary;
    std::uint8_t summaryValid = 0;
};
