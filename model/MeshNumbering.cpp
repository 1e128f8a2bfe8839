// Output vertex numbers for the writers.
//
// A prepared mesh stores the copies of a vertex that preparation split along
// seams as separate vertices linked by the '#Dup' ring. A writer wants one
// output position per position, one normal per group of copies that share a
// normal, and one texture coordinate per group that shares one. Each
// numbering gives every vertex an output number (or -1 when skipped) such
// that joined copies share the number of their smallest member.
#include "model/Mesh.h"

namespace {

// Successor of v in its '#Dup' ring, or kNoIndex when v is in no ring.
std::uint32_t ringNext(const std::uint32_t* ring, std::uint32_t v)
{
    if (ring == nullptr)
        return kNoIndex;
    const std::uint32_t next = ring[v];
    return next == v ? kNoIndex : next;
}

// representative[v] = the smallest member of v's ring, counting only used
// members when onlyUsed is set (v itself when it is in no ring, or when no
// member qualifies). One walk per ring: linear in the vertex count.
bool computeRingMinima(const MeshCore& core, bool onlyUsed, PooledArray<std::uint32_t>& representative)
{
    const std::uint32_t n = core.vertexCount;
    if (!representative.resizeFillInvalid(0) || !representative.resizeFillInvalid(n))
        return false;
    const std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    for (std::uint32_t v = 0; v < n; ++v) {
        if (representative.items[v] != kNoIndex)
            continue;
        if (ringNext(ring, v) == kNoIndex) {
            representative.items[v] = v;
            continue;
        }
        // Walk the ring once for its minimum, then once more to write it.
        std::uint32_t best = kNoIndex;
        std::uint32_t x = v;
        std::uint32_t guard = n;
        do {
            const bool counts = !onlyUsed || core.vertexCorner.items[x] != kNoIndex;
            if (counts && x < best)
                best = x;
            x = ring[x];
        } while (x != v && x < n && guard-- != 0);
        x = v;
        guard = n;
        do {
            if (representative.items[x] == kNoIndex)
                representative.items[x] = best == kNoIndex ? x : best;
            x = ring[x];
        } while (x != v && x < n && guard-- != 0);
    }
    return true;
}

bool isUnused(const MeshCore& core, std::uint32_t v) { return core.vertexCorner.items[v] == kNoIndex; }

// The smallest of v and the copies listed.
std::uint32_t smallestOf(std::uint32_t v, const PooledArray<std::uint32_t>& copies)
{
    std::uint32_t best = v;
    for (std::uint32_t x : copies) {
        if (x < best)
            best = x;
    }
    return best;
}

// Shared numbering over "copies joined across seams" (normals or texture
// coordinates): a vertex whose group has a smaller member takes its number.
template <typename Collect>
bool numberByCopies(const MeshCore& core, bool skipUnused, PooledArray<std::int32_t>& out, std::uint32_t& count,
                    Collect&& collect)
{
    const std::uint32_t n = core.vertexCount;
    count = 0;
    if (!out.resizeFill(0, -1) || !out.resizeFill(n, -1))
        return false;
    const std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    PooledArray<std::uint32_t> copies;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (skipUnused && isUnused(core, i))
            continue;  // stays -1
        std::uint32_t r = i;
        if (ringNext(ring, i) != kNoIndex) {
            collect(i, copies);
            r = smallestOf(i, copies);
        }
        if (r != i && out.items[r] != -1)
            out.items[i] = out.items[r];
        else
            out.items[i] = std::int32_t(count++);
    }
    return true;
}

}  // namespace

// Copies are joined only when the mesh is prepared and keepCopies is false.
// With skipUnused false every vertex consumes a number, so each number is the
// vertex's own index or its ring minimum and count ends at n_v; with
// skipUnused the numbers are dense and count is the number of outputs.
bool MeshBase::numberVerticesForPositions(bool skipUnused, bool keepCopies, PooledArray<std::int32_t>& out,
                                          std::uint32_t& count)
{
    const MeshCore& core = topology();
    const std::uint32_t n = core.vertexCount;
    count = 0;
    if (!out.resizeFill(0, -1) || !out.resizeFill(n, -1))
        return false;
    const bool join = core.duplicateRing.isBound() && !keepCopies;
    PooledArray<std::uint32_t> representative;
    // With skipUnused, an unused copy is no representative: a used vertex
    // must never inherit its -1.
    if (join && !computeRingMinima(core, skipUnused, representative))
        return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (skipUnused && isUnused(core, i))
            continue;  // stays -1
        const std::uint32_t r = join ? representative.items[i] : i;
        if (r != i) {
            out.items[i] = out.items[r];
            if (!skipUnused)
                ++count;
        } else {
            out.items[i] = std::int32_t(count++);
        }
    }
    return true;
}

// Copies that share one normal (collectVertexCopies) share one number; count
// is the number of output normals.
bool MeshBase::numberVerticesForNormals(bool skipUnused, PooledArray<std::int32_t>& out, std::uint32_t& count)
{
    const MeshCore& core = topology();
    return numberByCopies(core, skipUnused, out, count, [&](std::uint32_t v, PooledArray<std::uint32_t>& list) {
        core.collectVertexCopies(v, list);
    });
}

// Copies that share one texture coordinate (collectVertexCopiesForUVs)
// share one number. The second argument is not used.
bool MeshBase::numberVerticesForUVs(bool skipUnused, bool, PooledArray<std::int32_t>& out, std::uint32_t& count)
{
    const MeshCore& core = topology();
    return numberByCopies(core, skipUnused, out, count, [&](std::uint32_t v, PooledArray<std::uint32_t>& list) {
        core.collectVertexCopiesForUVs(v, list);
    });
}
