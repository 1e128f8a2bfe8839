// The topology of a triangle soup over indexed positions, as the benchmarks
// compare it before and after a simplification: whether the surface is a
// manifold (every edge on one or two faces, two of them in opposite
// directions, and every vertex's faces one fan), how many pieces it has
// (faces joined through shared vertices), how many boundary loops, and its
// genus from the Euler characteristic (for a manifold: V - E + F =
// 2 pieces - 2 genus - boundary loops).
//
// Measurement code: plain std containers, sorting the half-edges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace topology {

struct Summary {
    bool manifold = true;
    std::int64_t pieces = 0;
    std::int64_t boundaryLoops = 0;
    std::int64_t genus = 0;  // meaningful for a manifold

    // The same shape as `input`: manifold where the input is one, the same
    // number of pieces, boundary loops and genus.
    bool keeps(const Summary& input) const
    {
        return (manifold || !input.manifold) && pieces == input.pieces && boundaryLoops == input.boundaryLoops &&
               genus == input.genus;
    }
};

namespace detail {

struct Sets {
    std::vector<std::uint32_t> parent;
    explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    std::uint32_t find(std::uint32_t x)
    {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(std::uint32_t a, std::uint32_t b) { parent[find(a)] = find(b); }
};

}  // namespace detail

// For each vertex, the first vertex at exactly its position.
inline std::vector<std::uint32_t> weldByPosition(const float* positions, std::size_t vertexCount)
{
    std::vector<std::uint32_t> order(vertexCount), at(vertexCount);
    std::iota(order.begin(), order.end(), 0u);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        for (int c = 0; c < 3; ++c)
            if (positions[3 * a + c] != positions[3 * b + c])
                return positions[3 * a + c] < positions[3 * b + c];
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const std::uint32_t v = order[i];
        const bool same = i > 0 && positions[3 * v] == positions[3 * order[i - 1]] &&
                          positions[3 * v + 1] == positions[3 * order[i - 1] + 1] &&
                          positions[3 * v + 2] == positions[3 * order[i - 1] + 2];
        at[v] = same ? at[order[i - 1]] : v;
    }
    return at;
}

// Faces with a repeated vertex are left out (they have no area and no
// edges of their own); vertices no face uses do not count.
inline Summary summarize(const std::uint32_t* indices, std::size_t faceCount, std::size_t vertexCount)
{
    struct HalfEdge {
        std::uint32_t lo, hi;
        bool forward;  // runs lo -> hi
        bool operator<(const HalfEdge& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
    };
    std::vector<HalfEdge> edges;
    edges.reserve(faceCount * 3);
    std::vector<std::uint32_t> facesAt(vertexCount, 0), edgesAt(vertexCount, 0), openAt(vertexCount, 0);
    detail::Sets pieces(vertexCount);
    std::int64_t faces = 0;
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint32_t* t = indices + 3 * f;
        if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0])
            continue;
        ++faces;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = t[k], b = t[(k + 1) % 3];
            edges.push_back({std::min(a, b), std::max(a, b), a < b});
            ++facesAt[a];
        }
        pieces.join(t[0], t[1]);
        pieces.join(t[1], t[2]);
    }
    std::sort(edges.begin(), edges.end());
    Summary s;
    detail::Sets loops(vertexCount);
    std::int64_t edgeCount = 0;
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i;
        while (j < edges.size() && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi)
            ++j;
        const std::size_t uses = j - i;
        ++edgeCount;
        ++edgesAt[edges[i].lo];
        ++edgesAt[edges[i].hi];
        if (uses > 2 || (uses == 2 && edges[i].forward == edges[i + 1].forward))
            s.manifold = false;
        if (uses == 1) {
            ++openAt[edges[i].lo];
            ++openAt[edges[i].hi];
            loops.join(edges[i].lo, edges[i].hi);
        }
        i = j;
    }
    std::int64_t vertices = 0;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (facesAt[v] == 0)
            continue;
        ++vertices;
        // One closed fan: as many edges as faces; one open fan: one more,
        // two of them open. Anything else is several fans at one vertex.
        const bool closedFan = openAt[v] == 0 && edgesAt[v] == facesAt[v];
        const bool openFan = openAt[v] == 2 && edgesAt[v] == facesAt[v] + 1;
        if (!closedFan && !openFan)
            s.manifold = false;
        if (pieces.find(std::uint32_t(v)) == v)
            ++s.pieces;
        if (openAt[v] != 0 && loops.find(std::uint32_t(v)) == v)
            ++s.boundaryLoops;
    }
    const std::int64_t euler = vertices - edgeCount + faces;
    s.genus = (2 * s.pieces - s.boundaryLoops - euler) / 2;
    return s;
}

}  // namespace topology
