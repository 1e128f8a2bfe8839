// Vertex and face-set weights of one mesh: the `VertexWeightFacade`
// interface.
//
// Weights above 1 make a vertex (or every vertex of a face set) go later in
// simplification, below 1 earlier. Storage lives in the mesh: vertex channel
// '#w' (float, 1.0 when made) or registry object '#FSw' (one float per face
// set). A mesh takes one of the two forms while weights are being set: '#w'
// is refused on a mesh with '#FSw' and '#FSw' on a mesh with '#w'.
//
// Reached through MeshEngine::vertexWeights(i).
#pragma once

#include <cstdint>

class VertexWeightFacade {
public:
    // Stores the weight unclamped, making '#w' when missing. False for a bad
    // index, an unbound facade, or a mesh that has face-set weights.
    virtual bool setVertexWeight(std::uint32_t vertex, float weight) = 0;
    // 0.0 for a bad index or unbound facade; 1.0 without '#w'.
    virtual float vertexWeight(std::uint32_t vertex) const = 0;
    virtual bool createVertexWeights() = 0;
    virtual bool hasVertexWeights() const = 0;
    virtual float* weights() = 0;  // '#w' or null
    virtual const float* weights() const = 0;
    virtual bool setFaceSetWeight(std::uint32_t faceSet, float weight) = 0;
    virtual float faceSetWeight(std::uint32_t faceSet) const = 0;  // 1.0 when none
    virtual bool hasFaceSetWeights() const = 0;
    // Turns face-set weights into vertex weights once (simplify entry).
    virtual bool faceSetWeightsToVertexWeights() = 0;
    // Clamps '#w' into [minWeight, maxWeight]; NaN becomes minWeight.
    virtual void clampVertexWeights() = 0;
    virtual float minWeight() const = 0;      // 0.01
    virtual float maxWeight() const = 0;      // 100.0
    virtual ~VertexWeightFacade() = default;  // in place
};
