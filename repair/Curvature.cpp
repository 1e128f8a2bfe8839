#include "repair/Curvature.h"

#include <cmath>

#include "runtime/Vector3.h"

namespace {

// Which logistic choice made the current '#Vmc' / '#VGc'. Both bits lie in
// MeshCore::DerivedMask and are used by nothing else, so every edit that
// invalidates the curvature clears them with the done flags.
constexpr std::uint32_t kMeanLogistic = 0x080;
constexpr std::uint32_t kGaussianLogistic = 0x020;

// Components below this are treated as a zero cross product (a degenerate
// face), areas below it as no area.
constexpr float kTiny = 5e-7f;
constexpr float kE = 2.7182817f;
constexpr float kTwoPi = 6.2831855f;

bool nearZero(const Float3& a)
{
    return std::fabs(a.v[0]) < kTiny && std::fabs(a.v[1]) < kTiny && std::fabs(a.v[2]) < kTiny;
}
float clampedAcos(float c) { return std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c)); }

// Half the area of the fan face spanned by ring vectors a and b. Written
// through the corners p, p + a, p + b as the single-precision original
// measured it; p cancels, so the vertex's own position is not needed.
float faceArea(const Float3& a, const Float3& b)
{
    const Float3 zero{{0.0f, 0.0f, 0.0f}};
    return 0.5f * length3(crossProduct3(difference3(b, a), difference3(zero, a)));
}

float logisticOf(float x, float gain) { return 1.0f / (1.0f + std::pow(kE, -gain * x)); }

// The face-normal estimate of step 2: the sum of the unit face normals,
// nudged off the axes so that a perfectly symmetric fan still has a sign.
Float3 normalEstimate(const PooledArray<Float3>& ring)
{
    const std::uint32_t n = ring.count;
    Float3 N{{0.0f, 0.0f, 0.0f}};
    for (std::uint32_t k = 0; k < n; ++k)
        addTo3(N, unit3(crossProduct3(ring.items[k], ring.items[(k + 1) % n])));
    addTo3(N, Float3{{0.01f, 0.02f, 0.01f}});
    return unit3(N);
}

// The float channel with the tag, found or created with default 0. An
// existing channel keeps its values: vertices without a corner are not
// rewritten.
bool bindChannel(MeshCore& core, AttributeHandle& h, std::uint32_t tag)
{
    return core.vertexChannels.findChannel(h, tag) || core.vertexChannels.addFloatChannel(h, tag, 0.0f);
}

bool isCurrent(const MeshCore& core, std::uint32_t doneFlag, std::uint32_t logisticBit, bool logistic)
{
    return (core.flags & doneFlag) && ((core.flags & logisticBit) != 0) == logistic;
}

void noteLogistic(MeshCore& core, std::uint32_t logisticBit, bool logistic)
{
    if (logistic)
        core.flags |= logisticBit;
    else
        core.flags &= ~logisticBit;
}

const float* channelUnder(MeshCore& core, std::uint32_t flag, std::uint32_t tag)
{
    if (!(core.flags & flag))
        return nullptr;
    AttributeHandle h;
    if (!core.vertexChannels.findChannel(h, tag))
        return nullptr;
    return h.get<float>();
}

}  // namespace

template <typename Real>
void collectRingEdges(const MeshCoreT<Real>& core, std::uint32_t v, PooledArray<Float3>& ring)
{
    ring.count = 0;
    const CornerId first = core.firstCorner(v);
    if (first.isNone() || core.extraFanList(v) != nullptr || core.isOpen(first))
        return;
    const Triple<Real>& p = core.positions.items[v];
    CornerId c = first;
    do {
        const Triple<Real>& q = core.positions.items[core.vertex(c.next())];
        const Float3 r{{float(q.v[0] - p.v[0]), float(q.v[1] - p.v[1]), float(q.v[2] - p.v[2])}};
        if (!ring.pushBack(r)) {
            ring.count = 0;  // no memory: treat the vertex as having no ring
            return;
        }
        // Walk: previous corner of the face, then across its edge. The fan
        // is closed, but a corrupt table could still end it: stop then.
        c = core.rotateForward(c);
        if (c.isNone() || ring.count > core.cornerSlotCount()) {
            ring.count = 0;
            return;
        }
    } while (c != first);
}

float meanCurvatureAt(const PooledArray<Float3>& ring)
{
    const std::uint32_t n = ring.count;
    if (n < 2)
        return 0.0f;
    const Float3 N = normalEstimate(ring);
    Float3 prev = ring.items[n - 1];
    float L = 0.0f;
    float A = 0.0f;
    Float3 S{{0.0f, 0.0f, 0.0f}};
    for (std::uint32_t k = 0; k < n; ++k) {
        const Float3& cur = ring.items[k];
        const Float3& next = ring.items[(k + 1) % n];
        addTo3(S, prev);
        const Float3 P = crossProduct3(prev, cur);  // the face before the edge cur
        if (nearZero(P))
            continue;
        const Float3 Q = crossProduct3(cur, next);  // the face after it
        if (nearZero(Q))
            continue;
        A += faceArea(cur, next);
        L += clampedAcos(dot3(unit3(P), unit3(Q))) * length3(cur);
        prev = cur;
    }
    if (A < kTiny)
        return 0.0f;
    // Ring vectors pointing away from N (their sum against it): a bulge.
    return (0.25f / A) * (dot3(N, S) > 0.0f ? -L : L);
}

float gaussianCurvatureAt(const PooledArray<Float3>& ring)
{
    const std::uint32_t n = ring.count;
    if (n == 0)
        return 0.0f;
    float angles = 0.0f;
    float area = 0.0f;
    for (std::uint32_t k = 0; k < n; ++k) {
        const Float3& a = ring.items[k];
        const Float3& b = ring.items[(k + 1) % n];
        const float c = dot3(unit3(a), unit3(b));
        // A zero-length vector gives NaN: count it as a straight angle.
        angles += std::isnan(c) ? 3.14159265f : clampedAcos(c);
        area += faceArea(a, b);
    }
    return area >= kTiny ? (kTwoPi - angles) / area : 0.0f;
}

namespace {

// The loop of both curvature passes: the float channel with the tag gets
// estimate(ring) of every vertex with a corner, through the logistic
// mapping with the gain when asked. False when the channel cannot be made.
template <typename Real>
bool fillCurvatureChannel(MeshCoreT<Real>& core, std::uint32_t tag, float (*estimate)(const PooledArray<Float3>&),
                          bool logistic, float gain)
{
    AttributeHandle h;
    if (!bindChannel(core, h, tag))
        return false;
    PooledArray<Float3> ring;
    float* out = h.get<float>();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (core.firstCorner(v).isNone())
            continue;
        collectRingEdges(core, v, ring);
        const float value = estimate(ring);
        out[v] = logistic ? logisticOf(value, gain) : value;
    }
    return true;
}

}  // namespace

template <typename Real>
bool computeMeanCurvature(MeshCoreT<Real>& core, bool logistic)
{
    if (isCurrent(core, MeshCore::MeanCurvatureDone, kMeanLogistic, logistic))
        return false;
    if (!fillCurvatureChannel(core, tags::MeanCurvature, meanCurvatureAt, logistic, 10.0f))
        return false;
    noteLogistic(core, kMeanLogistic, logistic);
    return true;
}

template <typename Real>
void computeGaussianCurvature(MeshCoreT<Real>& core, bool logistic)
{
    if (isCurrent(core, MeshCore::GaussianCurvatureDone, kGaussianLogistic, logistic))
        return;
    if (!fillCurvatureChannel(core, tags::GaussianCurvature, gaussianCurvatureAt, logistic, 100.0f))
        return;
    noteLogistic(core, kGaussianLogistic, logistic);
    core.flags |= MeshCore::GaussianCurvatureDone;
}

void computeVertexRingValue(MeshCore& core)
{
    if (core.flags & MeshCore::RingValuesDone)
        return;
    AttributeHandle h;
    if (!bindChannel(core, h, tags::RingValues))
        return;
    float* out = h.get<float>();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (core.firstCorner(v).valid())
            out[v] = 0.0f;
    }
    core.flags |= MeshCore::RingValuesDone;
}

const float* meanCurvatureValues(MeshCore& core)
{
    return channelUnder(core, MeshCore::MeanCurvatureDone, tags::MeanCurvature);
}

const float* gaussianCurvatureValues(MeshCore& core)
{
    return channelUnder(core, MeshCore::GaussianCurvatureDone, tags::GaussianCurvature);
}

const float* ringValues(MeshCore& core) { return channelUnder(core, MeshCore::RingValuesDone, tags::RingValues); }

template void collectRingEdges<float>(const MeshCoreT<float>&, std::uint32_t, PooledArray<Float3>&);
template void collectRingEdges<double>(const MeshCoreT<double>&, std::uint32_t, PooledArray<Float3>&);
template bool computeMeanCurvature<float>(MeshCoreT<float>&, bool);
template bool computeMeanCurvature<double>(MeshCoreT<double>&, bool);
template void computeGaussianCurvature<float>(MeshCoreT<float>&, bool);
template void computeGaussianCurvature<double>(MeshCoreT<double>&, bool);
