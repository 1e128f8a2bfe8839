// The test by which T-junction repair takes a vertex as lying on an open
// edge, and a k-d tree over vertex positions that finds the vertices an
// edge's test accepts without putting each of them to the test.
//
// Where hundreds or thousands of fans or copies meet at one end of an open
// edge (a book of pages on one spine, a soup of triangles over a few points),
// the repair looks for the vertex on the edge among as many neighbours of
// that end, for each of as many open edges there: the square of the pages in
// all. The tree answers each look-up in time that grows with the log of the
// neighbours and the number of vertices it accepts.
//
// Its culling is conservative: a box of the tree is passed over only when no
// point in it can pass the test, with margins that cover the rounding of the
// test's own arithmetic, so that the tree accepts exactly the vertices the
// test accepts, with the same parameter s.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/AttributeChannel.h"
#include "runtime/PooledArray.h"
#include "runtime/Vector3.h"

namespace tjunction {

// The parameter window along an edge: a vertex this close to an end is
// that end, not a T-junction.
constexpr float kMinParameter = 0.01f;
constexpr float kMaxParameter = 0.99f;

// One tested edge, origin -> origin + direction, in the mesh's precision.
template <typename Real>
struct EdgeProbe {
    Triple<Real> origin;
    Triple<Real> direction;
    Real lengthSq;
    Real toleranceSq;

    // s = the parameter of P's projection (always written). True when s is
    // inside the window and P's distance from the line, over the edge's
    // length, is at most the tolerance. A zero-length edge gives NaN and
    // fails the window.
    bool contains(const Triple<Real>& P, Real& s) const
    {
        const Triple<Real> d = difference3(P, origin);
        s = dot3(d, direction) / lengthSq;
        if (!(s >= Real(kMinParameter) && s <= Real(kMaxParameter)))
            return false;
        const Triple<Real> c = crossProduct3(direction, d);
        const Real relative = dot3(c, c) * (Real(1) / lengthSq) * (Real(1) / lengthSq);
        return !(relative > toleranceSq);
    }

    // Whether contains() fails for every point, whatever it is: an edge
    // whose squared length is 0, infinite or NaN puts s outside the window.
    bool acceptsNothing() const { return !(lengthSq > Real(0) && std::isfinite(lengthSq)); }
};

// A point the probe contains: its item (its place in the array given to
// build) and its parameter along the edge.
template <typename Real>
struct ProbeHit {
    std::uint32_t item;
    Real s;
};

template <typename Real>
class EdgeProbeTree {
public:
    EdgeProbeTree() = default;
    EdgeProbeTree(const EdgeProbeTree&) = delete;
    EdgeProbeTree& operator=(const EdgeProbeTree&) = delete;
    EdgeProbeTree(EdgeProbeTree&&) = default;
    EdgeProbeTree& operator=(EdgeProbeTree&&) = default;

    // Indexes the points positions[vertices[i]], i = 0 .. count-1 (item i).
    // False when memory runs out; the tree is then empty.
    bool build(const Triple<Real>* positions, const std::uint32_t* vertices, std::uint32_t count);
    // Appends every point the probe contains to hits (in no particular
    // order). `visited` grows by the boxes and points looked at. False when
    // hits cannot grow (hits then holds part of the answer).
    bool collect(const EdgeProbe<Real>& probe, PooledArray<ProbeHit<Real>>& hits, std::uint64_t& visited) const;
    void clear();

private:
    struct Point {
        Triple<Real> position;
        std::uint32_t item;
    };
    // A box of the tree: points [begin, end); an inner box has children
    // `first` and `first` + 1, a leaf has first = kNoChild.
    struct Node {
        Triple<Real> lo;
        Triple<Real> hi;
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t first;
    };
    static constexpr std::uint32_t kNoChild = 0xFFFFFFFFu;

    bool splitNode(std::uint32_t n);

    PooledArray<Point> points_;
    PooledArray<Node> nodes_;
    // Points with a coordinate that is not finite: no box holds them, each
    // is tested on every look-up.
    std::uint32_t looseBegin_ = 0;
};

}  // namespace tjunction
