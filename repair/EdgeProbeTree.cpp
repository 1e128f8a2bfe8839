// The k-d tree over candidate positions of T-junction repair and its
// conservative test of a box against an edge probe.
#include "repair/EdgeProbeTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tjunction {

namespace {

// Points per leaf.
constexpr std::uint32_t kLeafSize = 8;
// Deeper than any tree of 2^32 points split at the median.
constexpr std::uint32_t kStackDepth = 96;

template <typename Real>
bool finitePoint(const Triple<Real>& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// What a look-up needs of its probe, in double, to rule out a box.
//
// EdgeProbe::contains works in the mesh's precision: with u its rounding
// unit, d = P - origin, and the edge's length L, the s it computes differs
// from the exact one by at most about 16u (|d| / L), and the distance from
// the line it judges by differs from the exact one by at most about
// 20u |d| (relative to L: the cross product's rounding). The margins below
// are eight times that, and they also cover the rounding of this double
// arithmetic, so that a box ruled out never holds a point contains()
// accepts. Where the products in contains() could overflow (and a NaN would
// pass it), nothing is ruled out.
template <typename Real>
struct BoxCull {
    double origin[3];
    double direction[3];
    double lengthSq;
    double length;
    double tolerance;  // the relative distance allowed, sqrt(toleranceSq)
    double unit;       // the mesh precision's epsilon
    double overflow;   // |direction| x |d| from which nothing is ruled out
    bool active;

    explicit BoxCull(const EdgeProbe<Real>& probe)
    {
        for (int k = 0; k < 3; ++k) {
            origin[k] = double(probe.origin[k]);
            direction[k] = double(probe.direction[k]);
        }
        lengthSq = dot3(direction, direction);
        length = std::sqrt(lengthSq);
        tolerance = std::sqrt(double(probe.toleranceSq));
        unit = double(std::numeric_limits<Real>::epsilon());
        overflow = std::sqrt(double(std::numeric_limits<Real>::max())) / 8.0;
        const Real inverse = Real(1) / probe.lengthSq;
        active = std::isfinite(inverse) && lengthSq > 0.0 && std::isfinite(lengthSq) && std::isfinite(tolerance) &&
                 finitePoint(probe.origin) && finitePoint(probe.direction);
    }

    // True when no point of the box [lo, hi] can pass contains().
    bool rulesOut(const Triple<Real>& lo, const Triple<Real>& hi) const
    {
        if (!active)
            return false;
        double centre[3], half[3];
        for (int k = 0; k < 3; ++k) {
            centre[k] = 0.5 * (double(lo[k]) + double(hi[k])) - origin[k];
            half[k] = 0.5 * (double(hi[k]) - double(lo[k]));
        }
        const double radius = length3(half);
        const double farthest = length3(centre) + radius;  // bounds |d| over the box
        if (!(farthest * length < overflow))
            return false;
        const double margin = 128.0 * unit;
        // The parameter is linear in the point: its range over the box.
        double sLow = 0.0, sHigh = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double a = (double(lo[k]) - origin[k]) * direction[k];
            const double b = (double(hi[k]) - origin[k]) * direction[k];
            sLow += std::min(a, b);
            sHigh += std::max(a, b);
        }
        sLow /= lengthSq;
        sHigh /= lengthSq;
        const double sMargin = margin * (farthest / length + 1.0);
        if (sHigh + sMargin < double(Real(kMinParameter)) || sLow - sMargin > double(Real(kMaxParameter)))
            return true;
        // The distance from the line: at least the centre's less the radius.
        double c[3];
        cross3(direction, centre, c);
        const double nearest = length3(c) / length - radius;
        const double allowed = length * tolerance * (1.0 + margin) + margin * farthest;
        return nearest > allowed;
    }
};

}  // namespace

template <typename Real>
void EdgeProbeTree<Real>::clear()
{
    points_.clear();
    nodes_.clear();
    looseBegin_ = 0;
}

template <typename Real>
bool EdgeProbeTree<Real>::build(const Triple<Real>* positions, const std::uint32_t* vertices, std::uint32_t count)
{
    clear();
    if (count == 0)
        return true;
    if (!points_.reserve(count))
        return false;
    // Finite points first; the loose ones after them.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const Triple<Real>& p = positions[vertices[i]];
            if (finitePoint(p) == (pass == 0))
                (void)points_.pushBack(Point{p, i});  // room reserved above
        }
        if (pass == 0)
            looseBegin_ = points_.count;
    }
    if (looseBegin_ == 0)
        return true;
    if (!nodes_.reserve(0, 2 * (looseBegin_ / kLeafSize) + 3)) {
        clear();
        return false;
    }
    Node root{points_.items[0].position, points_.items[0].position, 0, looseBegin_, kNoChild};
    for (std::uint32_t i = 1; i < looseBegin_; ++i) {
        for (int k = 0; k < 3; ++k) {
            root.lo[k] = std::min(root.lo[k], points_.items[i].position[k]);
            root.hi[k] = std::max(root.hi[k], points_.items[i].position[k]);
        }
    }
    if (!nodes_.pushBack(root)) {
        clear();
        return false;
    }
    // Nodes are split in the order they were made; children go at the end.
    for (std::uint32_t n = 0; n < nodes_.count; ++n) {
        if (!splitNode(n)) {
            clear();
            return false;
        }
    }
    return true;
}

// Splits node n at the median of its longest side, unless it is small or
// all its points coincide.
template <typename Real>
bool EdgeProbeTree<Real>::splitNode(std::uint32_t n)
{
    const Node node = nodes_.items[n];
    if (node.end - node.begin <= kLeafSize)
        return true;
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (node.hi[k] - node.lo[k] > node.hi[axis] - node.lo[axis])
            axis = k;
    }
    if (!(node.hi[axis] - node.lo[axis] > Real(0)))
        return true;
    Point* first = points_.items + node.begin;
    Point* last = points_.items + node.end;
    Point* middle = first + (node.end - node.begin) / 2;
    std::nth_element(first, middle, last,
                     [axis](const Point& a, const Point& b) { return a.position[axis] < b.position[axis]; });
    const std::uint32_t mid = std::uint32_t(middle - points_.items);
    const std::uint32_t child = nodes_.count;
    for (const auto& [begin, end] : {std::pair{node.begin, mid}, std::pair{mid, node.end}}) {
        Node c{points_.items[begin].position, points_.items[begin].position, begin, end, kNoChild};
        for (std::uint32_t i = begin + 1; i < end; ++i) {
            for (int k = 0; k < 3; ++k) {
                c.lo[k] = std::min(c.lo[k], points_.items[i].position[k]);
                c.hi[k] = std::max(c.hi[k], points_.items[i].position[k]);
            }
        }
        if (!nodes_.pushBack(c))
            return false;
    }
    nodes_.items[n].first = child;
    return true;
}

template <typename Real>
bool EdgeProbeTree<Real>::collect(const EdgeProbe<Real>& probe, PooledArray<ProbeHit<Real>>& hits,
                                  std::uint64_t& visited) const
{
    if (probe.acceptsNothing() || points_.count == 0)
        return true;
    const BoxCull<Real> cull(probe);
    const auto test = [&](const Point& p) {
        ++visited;
        Real s = 0;
        return !probe.contains(p.position, s) || hits.pushBack(ProbeHit<Real>{p.item, s});
    };
    if (nodes_.count != 0) {
        std::uint32_t stack[kStackDepth];
        std::uint32_t depth = 0;
        stack[depth++] = 0;
        while (depth != 0) {
            const Node& node = nodes_.items[stack[--depth]];
            ++visited;
            if (cull.rulesOut(node.lo, node.hi))
                continue;
            if (node.first == kNoChild) {
                for (std::uint32_t i = node.begin; i < node.end; ++i) {
                    if (!test(points_.items[i]))
                        return false;
                }
                continue;
            }
            if (depth + 2 > kStackDepth) {
                // Cannot happen for a tree split at medians; test the points
                // themselves rather than lose them.
                for (std::uint32_t i = node.begin; i < node.end; ++i) {
                    if (!test(points_.items[i]))
                        return false;
                }
                continue;
            }
            stack[depth++] = node.first;
            stack[depth++] = node.first + 1;
        }
    }
    for (std::uint32_t i = looseBegin_; i < points_.count; ++i) {
        if (!test(points_.items[i]))
            return false;
    }
    return true;
}

template class EdgeProbeTree<float>;
template class EdgeProbeTree<double>;

}  // namespace tjunction
