#include "engine/VertexWeightsImpl.h"

#include "engine/EngineOps.h"
#include "model/FaceSet.h"

namespace {

float* weightData(MeshCore* core)
{
    if (core == nullptr)
        return nullptr;
    AttributeHandle h;
    return core->vertexChannels.findChannel(h, tags::VertexWeight) ? h.get<float>() : nullptr;
}

FaceSetWeights* faceSetWeightObject(MeshCore* core)
{
    AttributeObjectHandle h;
    return (core && core->attributes.find(h, tags::FaceSetWeights)) ? h.get<FaceSetWeights>() : nullptr;
}

float* createWeights(MeshCore* core)
{
    AttributeHandle h;
    return core->vertexChannels.addFloatChannel(h, tags::VertexWeight, 1.0f) ? h.get<float>() : nullptr;
}

}  // namespace

bool VertexWeightFacadeImpl::setVertexWeight(std::uint32_t vertex, float weight)
{
    if (core == nullptr || vertex >= core->vertexCount)
        return false;
    float* w = weightData(core);
    if (w == nullptr) {
        if (core->attributes.contains(tags::FaceSetWeights) || (w = createWeights(core)) == nullptr)
            return false;
    }
    w[vertex] = weight;
    return true;
}

float VertexWeightFacadeImpl::vertexWeight(std::uint32_t vertex) const
{
    if (core == nullptr || vertex >= core->vertexCount)
        return 0.0f;
    const float* w = weightData(core);
    return w ? w[vertex] : 1.0f;
}

bool VertexWeightFacadeImpl::createVertexWeights()
{
    if (core == nullptr || core->attributes.contains(tags::FaceSetWeights)
        || core->vertexChannels.hasChannel(tags::VertexWeight))
        return false;
    return createWeights(core) != nullptr || core->vertexCount == 0;
}

bool VertexWeightFacadeImpl::hasVertexWeights() const
{
    return core && core->vertexChannels.hasChannel(tags::VertexWeight);
}

float* VertexWeightFacadeImpl::weights()
{
    return weightData(core);
}

const float* VertexWeightFacadeImpl::weights() const
{
    return weightData(core);
}

bool VertexWeightFacadeImpl::setFaceSetWeight(std::uint32_t faceSet, float weight)
{
    if (core == nullptr || core->faceSets == nullptr || faceSet >= core->faceSets->count())
        return false;
    FaceSetWeights* fsw = faceSetWeightObject(core);
    if (fsw == nullptr) {
        if (core->vertexChannels.hasChannel(tags::VertexWeight))
            return false;
        AttributeObjectHandle h;
        if (!core->attributes.addObject<FaceSetWeights>(h, tags::FaceSetWeights))
            return false;
        fsw = h.get<FaceSetWeights>();
    }
    if (!fsw->weights.resizeFill(core->faceSets->count(), 1.0f))
        return false;
    fsw->weights.items[faceSet] = weight;
    fsw->converted = 0;
    return true;
}

float VertexWeightFacadeImpl::faceSetWeight(std::uint32_t faceSet) const
{
    if (core == nullptr || core->faceSets == nullptr)
        return 1.0f;
    const FaceSetWeights* fsw = faceSetWeightObject(core);
    if (fsw == nullptr || faceSet >= fsw->weights.count)
        return 1.0f;
    return fsw->weights.items[faceSet];
}

bool VertexWeightFacadeImpl::hasFaceSetWeights() const
{
    return core && core->attributes.contains(tags::FaceSetWeights);
}

bool VertexWeightFacadeImpl::faceSetWeightsToVertexWeights()
{
    return core && engineops::convertFaceSetWeights(*core);
}

void VertexWeightFacadeImpl::clampVertexWeights()
{
    float* w = weightData(core);
    if (w == nullptr)
        return;
    for (std::uint32_t v = 0; v < core->vertexCount; ++v) {
        if (w[v] > 100.0f)
            w[v] = 100.0f;
        else if (!(w[v] >= 0.01f))  // NaN fails every comparison
            w[v] = 0.01f;
    }
}
