/*
 * Keeps optional weights on a mesh, either one per vertex or one per face set, and turns the
 * second kind into the first. Both live in the mesh core's attribute storage, so the facade looks
 * them up on each call, and absent data reads as weight 1. Whichever kind is created first blocks
 * creating the other through the setters. Conversion is the bridge: it clamps the face set
 * weights, averages them around each vertex and writes the vertex channel, after which both kinds
 * exist and can be edited.
 */
#include "engine/VertexWeightsImpl.h"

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

// Clamps a weight into [0.01, 100]; NaN becomes 0.01.
float clampWeight(float w)
{
    if (w > 100.0f)
        return 100.0f;
    // The negated comparison is what catches NaN, since every comparison with NaN is false; w <
    // 0.01f would let it through.
    if (!(w >= 0.01f))
        return 0.01f;
    return w;
}

// Weight of a face's set; faces outside every set weigh 1.
float faceWeight(const MeshCore& core, const FaceSetWeights& fsw, CornerId d)
{
    // Needs core.faceSets to be non-null, which convertFaceSetWeights checks before any vertex is
    // rated.
    const std::int32_t* setOf = core.faceSets->setIndices();
    const std::int32_t s = setOf ? setOf[d.face()] : -1;
    return (s >= 0 && std::uint32_t(s) < fsw.weights.count) ? fsw.weights.items[s] : 1.0f;
}

std::int32_t faceSetOf(const MeshCore& core, CornerId d)
{
    const std::int32_t* setOf = core.faceSets->setIndices();
    return setOf ? setOf[d.face()] : -1;
}

// The weights of the face sets around v, each run of consecutive faces of
// one set counted once: their mean. In a closed fan the run that reaches
// the start again continues the first run and is not counted twice.
float vertexWeightFromFaceSets(const MeshCore& core, const FaceSetWeights& fsw, std::uint32_t v)
{
    // Example: a closed fan with sets A A B A, A weighing 4 and B weighing 1, gives runs A, B, A
    // with sum 9. The last run joins the first, so 4 is taken off again and the result is 5 / 2 =
    // 2.5.
    float sum = 0.0f;
    std::uint32_t runs = 0;
    core.forEachFanStart(v, [&](CornerId start) {
        std::uint32_t fanRuns = 0;
        std::int32_t previous = 0;
        CornerId d = start;
        bool closed = false;
        do {
            const std::int32_t s = faceSetOf(core, d);
            // The fanRuns test makes the first face open a run whatever its set, so the initial
            // value of previous never matters. Faces outside every set (-1) form runs of their
            // own.
            if (fanRuns == 0 || s != previous) {
                sum += faceWeight(core, fsw, d);
                ++fanRuns;
                previous = s;
            }
            d = core.rotateForward(d);
            closed = d == start;
        } while (d.valid() && !closed);
        // With a single run the last set always equals the first, so fanRuns > 1 is needed to keep
        // that one run from being subtracted away.
        if (fanRuns > 1 && closed && previous == faceSetOf(core, start)) {
            sum -= faceWeight(core, fsw, start);
            --fanRuns;
        }
        runs += fanRuns;
        return true;
    });
    return runs == 1 ? sum : sum / float(runs);
}

}  // namespace

bool convertFaceSetWeights(MeshCore& core)
{
    AttributeObjectHandle object;
    if (core.faceSets == nullptr || !core.attributes.find(object, tags::FaceSetWeights))
        return false;
    FaceSetWeights& fsw = *object.get<FaceSetWeights>();
    // Converts once per edit: a repeated call returns false and leaves later changes to vertex
    // weights alone, until setFaceSetWeight clears the flag.
    if (fsw.converted)
        return false;
    fsw.converted = true;
    if (!fsw.weights.resizeFill(core.faceSets->count(), 1.0f))
        return false;
    // Clamps the stored values themselves, so a face set weight of 500 reads back as 100
    // afterwards.
    for (float& w : fsw.weights)
        w = clampWeight(w);
    AttributeHandle weights;
    if (!core.vertexChannels.findChannel(weights, tags::VertexWeight) &&
        !core.vertexChannels.addFloatChannel(weights, tags::VertexWeight, 1.0f))
        return false;
    float* out = weights.get<float>();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        // Vertices without a corner have no faces to average and keep the value already in the
        // channel.
        if (core.firstCorner(v).valid())
            out[v] = vertexWeightFromFaceSets(core, fsw, v);
    }
    return true;
}

bool VertexWeightFacadeImpl::setVertexWeight(std::uint32_t vertex, float weight)
{
    if (core == nullptr || vertex >= core->vertexCount)
        return false;
    float* w = weightData(core);
    if (w == nullptr) {
        if (core->attributes.contains(tags::FaceSetWeights) || (w = createWeights(core)) == nullptr)
            return false;
    }
    // Stored unclamped; clampVertexWeights brings the values into range on request.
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
    if (core == nullptr || core->attributes.contains(tags::FaceSetWeights) ||
        core->vertexChannels.hasChannel(tags::VertexWeight))
        return false;
    // With no vertices a null data pointer does not count as failure.
    return createWeights(core) != nullptr || core->vertexCount == 0;
}

bool VertexWeightFacadeImpl::hasVertexWeights() const
{
    return core && core->vertexChannels.hasChannel(tags::VertexWeight);
}

float* VertexWeightFacadeImpl::weights() { return weightData(core); }

const float* VertexWeightFacadeImpl::weights() const { return weightData(core); }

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
    // Sizes the array to the current set count, the same bound faceSet was checked against, before
    // indexing it.
    if (!fsw->weights.resizeFill(core->faceSets->count(), 1.0f))
        return false;
    fsw->weights.items[faceSet] = weight;
    // Lets the next conversion run again, which overwrites the weights of all vertices that have a
    // corner.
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

bool VertexWeightFacadeImpl::faceSetWeightsToVertexWeights() { return core && convertFaceSetWeights(*core); }

void VertexWeightFacadeImpl::clampVertexWeights()
{
    float* w = weightData(core);
    if (w == nullptr)
        return;
    for (std::uint32_t v = 0; v < core->vertexCount; ++v)
        w[v] = clampWeight(w[v]);
}
