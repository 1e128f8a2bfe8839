// The weight facade and the '#FSw' face-set weight object.
#pragma once

#include <cstdint>

#include "engine/VertexWeights.h"
#include "model/MeshCore.h"

// Registry object '#FSw'.
class FaceSetWeights final : public AttributeObject {
    QV_POOLED_OBJECT(FaceSetWeights)
public:
    PooledArray<float> weights;  // one per face set, new entries 1.0
    bool converted = false;      // set once turned into vertex weights
};

// Turns the face-set weights of a mesh into its vertex weights '#w' once
// (clamped; a vertex gets the mean weight of the face-set runs around it).
// False when there are none, they were converted before, or memory runs
// out.
bool convertFaceSetWeights(MeshCore& core);

class VertexWeightFacadeImpl final : public VertexWeightFacade {
public:
    explicit VertexWeightFacadeImpl(MeshCore* c = nullptr) : core(c) {}

    bool setVertexWeight(std::uint32_t vertex, float weight) override;
    float vertexWeight(std::uint32_t vertex) const override;
    bool createVertexWeights() override;
    bool hasVertexWeights() const override;
    float* weights() override;
    const float* weights() const override;
    bool setFaceSetWeight(std::uint32_t faceSet, float weight) override;
    float faceSetWeight(std::uint32_t faceSet) const override;
    bool hasFaceSetWeights() const override;
    bool faceSetWeightsToVertexWeights() override;
    void clampVertexWeights() override;
    float minWeight() const override { return 0.01f; }
    float maxWeight() const override { return 100.0f; }

    MeshCore* core;
};
