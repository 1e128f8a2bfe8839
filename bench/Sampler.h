// Measurement of how far a simplified surface strays from the original: a
// sampled symmetric Hausdorff distance and the RMS distance, both divided by
// the diagonal of the original's bounding box.
//
// Each direction takes `samples` points spread over the source surface in
// proportion to area (a fixed seed, so two runs sample the same points on the
// same mesh), from the simplified side adds every vertex, and finds for each
// point the nearest point of the other surface through a uniform grid of
// triangles. The
// Hausdorff figure is the largest distance over both directions, the RMS
// figure the root of the mean squared distance over all points of both.
// Sampling misses the worst spot by at most the spacing of the samples, so
// the Hausdorff figure is a lower bound of the true one.
//
// Measurement code: plain std containers, threads over the queries.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace sampler {

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A triangle soup view: positions x, y, z per vertex, three indices per face.
struct Surface {
    const float* positions;
    std::size_t vertexCount;
    const std::uint32_t* indices;
    std::size_t faceCount;

    Vec3 vertex(std::uint32_t i) const { return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}; }
};

// Squared distance from p to triangle abc (closest-point regions of the
// triangle: three vertices, three edges, the face; Ericson, Real-Time
// Collision Detection, 5.1.5).
inline double pointTriangleDistance2(Vec3 p, Vec3 a, Vec3 b, Vec3 c)
{
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    auto len2 = [](Vec3 v) { return dot(v, v); };
    if (d1 <= 0 && d2 <= 0)
        return len2(ap);
    const Vec3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return len2(bp);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return len2(p - (a + ab * v));
    }
    const Vec3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return len2(cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return len2(p - (a + ac * w));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return len2(p - (b + (c - b) * w));
    }
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return len2(p - (a + ab * v + ac * w));
}

// Uniform grid over a surface's triangles: each triangle is listed in every
// cell its bounding box touches (count, prefix sum, fill).
class TriangleGrid {
public:
    explicit TriangleGrid(const Surface& s) : surface_(s)
    {
        lo_ = {1e300, 1e300, 1e300};
        Vec3 hi = {-1e300, -1e300, -1e300};
        for (std::size_t f = 0; f < s.faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = s.vertex(s.indices[3 * f + k]);
                lo_ = {std::min(lo_.x, p.x), std::min(lo_.y, p.y), std::min(lo_.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        const Vec3 size = hi - lo_;
        // Cells of about twice the typical edge length, so that a cell holds
        // a few triangles and a query looks at the 27 cells around its point;
        // at most ~16 M cells, so very fine meshes get coarser cells.
        double area = 0.0;
        for (std::size_t f = 0; f < s.faceCount; ++f) {
            const Vec3 a = s.vertex(s.indices[3 * f]), b = s.vertex(s.indices[3 * f + 1]),
                       c = s.vertex(s.indices[3 * f + 2]);
            const Vec3 n = cross(b - a, c - a);
            area += 0.5 * std::sqrt(dot(n, n));
        }
        cell_ = 2.0 * std::sqrt(area / std::max<double>(1.0, double(s.faceCount)));
        const double largest = std::max({size.x, size.y, size.z});
        cell_ = std::max(cell_, largest / 1024.0);
        auto cellCount = [&](double c) { return (size.x / c + 1) * (size.y / c + 1) * (size.z / c + 1); };
        while (cell_ > 0 && cellCount(cell_) > 16e6)
            cell_ *= 1.25;
        if (!(cell_ > 0))
            cell_ = largest > 0 ? largest : 1.0;
        dims_ = {int(size.x / cell_) + 1, int(size.y / cell_) + 1, int(size.z / cell_) + 1};
        const std::size_t cells = std::size_t(dims_[0]) * dims_[1] * dims_[2];
        start_.assign(cells + 1, 0);
        forEachCell([&](std::size_t cell, std::uint32_t) { ++start_[cell + 1]; });
        for (std::size_t i = 0; i < cells; ++i)
            start_[i + 1] += start_[i];
        items_.resize(start_[cells]);
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        forEachCell([&](std::size_t cell, std::uint32_t f) { items_[fill[cell]++] = f; });
    }

    // Distance from p to the nearest point of the surface: rings of cells
    // around p's cell, until every cell not yet looked at lies farther from
    // p than the best triangle found.
    double distance(Vec3 p) const
    {
        const std::array<int, 3> c = cellOf(p);
        double best2 = 1e300;
        const int maxRing = std::max({dims_[0], dims_[1], dims_[2]});
        for (int r = 0; r <= maxRing; ++r) {
            for (int z = c[2] - r; z <= c[2] + r; ++z)
                for (int y = c[1] - r; y <= c[1] + r; ++y)
                    for (int x = c[0] - r; x <= c[0] + r; ++x) {
                        if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != r)
                            continue;
                        if (x < 0 || y < 0 || z < 0 || x >= dims_[0] || y >= dims_[1] || z >= dims_[2])
                            continue;
                        const std::size_t cell = (std::size_t(z) * dims_[1] + y) * dims_[0] + x;
                        for (std::uint32_t i = start_[cell]; i < start_[cell + 1]; ++i) {
                            const std::uint32_t f = items_[i];
                            const double d2 = pointTriangleDistance2(p, surface_.vertex(surface_.indices[3 * f]),
                                                                     surface_.vertex(surface_.indices[3 * f + 1]),
                                                                     surface_.vertex(surface_.indices[3 * f + 2]));
                            best2 = std::min(best2, d2);
                        }
                    }
            // The cells looked at form the box of cells c - r .. c + r; any
            // other point is at least as far from p as that box's nearest
            // face (a point outside the grid is farther still).
            // A side of the box at the grid's edge has no cells beyond it.
            const double px[3] = {p.x - lo_.x, p.y - lo_.y, p.z - lo_.z};
            double clearance = 1e300;
            for (int d = 0; d < 3; ++d) {
                if (c[d] - r > 0)
                    clearance = std::min(clearance, px[d] - (c[d] - r) * cell_);
                if (c[d] + r + 1 < dims_[d])
                    clearance = std::min(clearance, (c[d] + r + 1) * cell_ - px[d]);
            }
            if (clearance * clearance >= best2)
                break;
        }
        return std::sqrt(best2);
    }

private:
    std::array<int, 3> cellOf(Vec3 p) const
    {
        auto clampCell = [](double v, int n) { return std::clamp(int(std::floor(v)), 0, n - 1); };
        return {clampCell((p.x - lo_.x) / cell_, dims_[0]), clampCell((p.y - lo_.y) / cell_, dims_[1]),
                clampCell((p.z - lo_.z) / cell_, dims_[2])};
    }

    template <typename Visit>
    void forEachCell(Visit visit) const
    {
        for (std::size_t f = 0; f < surface_.faceCount; ++f) {
            std::array<int, 3> a = {1 << 30, 1 << 30, 1 << 30}, b = {-1, -1, -1};
            for (int k = 0; k < 3; ++k) {
                const std::array<int, 3> c = cellOf(surface_.vertex(surface_.indices[3 * f + k]));
                for (int d = 0; d < 3; ++d) {
                    a[d] = std::min(a[d], c[d]);
                    b[d] = std::max(b[d], c[d]);
                }
            }
            for (int z = a[2]; z <= b[2]; ++z)
                for (int y = a[1]; y <= b[1]; ++y)
                    for (int x = a[0]; x <= b[0]; ++x)
                        visit((std::size_t(z) * dims_[1] + y) * dims_[0] + x, std::uint32_t(f));
        }
    }

    Surface surface_;
    Vec3 lo_;
    double cell_ = 1.0;
    std::array<int, 3> dims_ = {1, 1, 1};
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> items_;
};

// Area-weighted random points on s; with withVertices, then every vertex a
// face uses.
//
// The faces are visited in an order of their own (by their corners'
// positions), so the points depend on the surface alone: two meshes with the
// same faces stored in another order, or under other vertex numbers, get the
// same points.
inline std::vector<std::uint32_t> canonicalFaceOrder(const Surface& s)
{
    // A face's key: its corner positions, starting from the smallest one and
    // keeping the winding.
    auto key = [&s](std::uint32_t f) {
        std::array<Vec3, 3> p = {s.vertex(s.indices[3 * f]), s.vertex(s.indices[3 * f + 1]),
                                 s.vertex(s.indices[3 * f + 2])};
        auto less = [](const Vec3& a, const Vec3& b) {
            return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
        };
        int first = 0;
        for (int i = 1; i < 3; ++i)
            if (less(p[i], p[first]))
                first = i;
        std::array<double, 9> k;
        for (int i = 0; i < 3; ++i) {
            const Vec3& v = p[(first + i) % 3];
            k[3 * i] = v.x;
            k[3 * i + 1] = v.y;
            k[3 * i + 2] = v.z;
        }
        return k;
    };
    std::vector<std::array<double, 9>> keys(s.faceCount);
    for (std::size_t f = 0; f < s.faceCount; ++f)
        keys[f] = key(std::uint32_t(f));
    std::vector<std::uint32_t> order(s.faceCount);
    for (std::size_t f = 0; f < s.faceCount; ++f)
        order[f] = std::uint32_t(f);
    std::sort(order.begin(), order.end(),
              [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
    return order;
}

inline std::vector<Vec3> samplePoints(const Surface& s, std::size_t samples, std::uint32_t seed, bool withVertices)
{
    const std::vector<std::uint32_t> order = canonicalFaceOrder(s);
    std::vector<double> cumulative(s.faceCount);
    double total = 0.0;
    for (std::size_t i = 0; i < s.faceCount; ++i) {
        const std::uint32_t f = order[i];
        const Vec3 a = s.vertex(s.indices[3 * f]), b = s.vertex(s.indices[3 * f + 1]),
                   c = s.vertex(s.indices[3 * f + 2]);
        const Vec3 n = cross(b - a, c - a);
        total += 0.5 * std::sqrt(dot(n, n));
        cumulative[i] = total;
    }
    std::vector<Vec3> points;
    points.reserve(samples + (withVertices ? s.vertexCount : 0));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < samples && total > 0.0 && s.faceCount > 0; ++i) {
        const double pick = unit(random) * total;
        const std::size_t slot =
            std::size_t(std::lower_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
        const std::uint32_t f = order[std::min(slot, s.faceCount - 1)];
        double u = unit(random), v = unit(random);
        if (u + v > 1.0) {
            u = 1.0 - u;
            v = 1.0 - v;
        }
        const Vec3 a = s.vertex(s.indices[3 * f]), b = s.vertex(s.indices[3 * f + 1]),
                   c = s.vertex(s.indices[3 * f + 2]);
        points.push_back(a + (b - a) * u + (c - a) * v);
    }
    if (withVertices) {
        std::vector<char> used(s.vertexCount, 0);
        for (std::size_t i = 0; i < 3 * s.faceCount; ++i)
            used[s.indices[i]] = 1;
        for (std::uint32_t v = 0; v < s.vertexCount; ++v)
            if (used[v])
                points.push_back(s.vertex(v));
    }
    return points;
}

struct DirectionResult {
    double maximum = 0.0;
    double sumSquares = 0.0;
    std::size_t count = 0;
};

// Distances of points to the surface behind grid, on `threads` threads.
inline DirectionResult measurePoints(const std::vector<Vec3>& points, const TriangleGrid& grid, unsigned threads)
{
    std::vector<DirectionResult> parts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            DirectionResult& r = parts[t];
            for (std::size_t i = t; i < points.size(); i += threads) {
                const double d = grid.distance(points[i]);
                r.maximum = std::max(r.maximum, d);
                r.sumSquares += d * d;
                ++r.count;
            }
        });
    for (std::thread& w : workers)
        w.join();
    DirectionResult all;
    for (const DirectionResult& r : parts) {
        all.maximum = std::max(all.maximum, r.maximum);
        all.sumSquares += r.sumSquares;
        all.count += r.count;
    }
    return all;
}

struct Distance {
    double hausdorff = 0.0;  // relative to the original's bbox diagonal
    double rms = 0.0;        // idem
};

inline double boxDiagonal(const Surface& s)
{
    Vec3 lo = {1e300, 1e300, 1e300}, hi = {-1e300, -1e300, -1e300};
    for (std::size_t v = 0; v < s.vertexCount; ++v) {
        const Vec3 p = s.vertex(std::uint32_t(v));
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vec3 d = hi - lo;
    return std::sqrt(dot(d, d));
}

// The original's side of every comparison, made once: its sample points
// (random points only: its vertices are too many to query at every target
// of a multi-million-face model), its triangle grid and its diagonal.
class Reference {
public:
    Reference(const Surface& original, std::size_t samples, unsigned threads)
        : original_(original),
          samples_(samples),
          threads_(threads),
          points_(samplePoints(original, samples, 0x5eed1234u, false)),
          grid_(original),
          diagonal_(boxDiagonal(original))
    {}

    // Symmetric sampled distance between the original and simplified (whose
    // points are random points plus all its vertices).
    Distance compare(const Surface& simplified) const
    {
        const TriangleGrid simplifiedGrid(simplified);
        const DirectionResult forward = measurePoints(points_, simplifiedGrid, threads_);
        const DirectionResult backward =
            measurePoints(samplePoints(simplified, samples_, 0x5eed4321u, true), grid_, threads_);
        Distance d;
        if (diagonal_ <= 0.0 || forward.count + backward.count == 0)
            return d;
        d.hausdorff = std::max(forward.maximum, backward.maximum) / diagonal_;
        d.rms =
            std::sqrt((forward.sumSquares + backward.sumSquares) / double(forward.count + backward.count)) / diagonal_;
        return d;
    }

private:
    Surface original_;
    std::size_t samples_;
    unsigned threads_;
    std::vector<Vec3> points_;
    TriangleGrid grid_;
    double diagonal_;
};

}  // namespace sampler
