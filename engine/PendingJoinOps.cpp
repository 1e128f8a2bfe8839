// Placeholders for the joins, welding and linking of coincident vertices.
// They change nothing and report 0 (nothing joined). The file that
// implements these functions (with explicit instantiations for float and
// double) replaces this one: delete it then.
#include "engine/EngineOps.h"

namespace engineops {

template <typename Real> std::uint32_t findJoinableVertices(MeshEngineImpl<Real>&, float, bool, float) { return 0; }
template <typename Real>
std::uint32_t joinVerticesAndAttributes(MeshEngineImpl<Real>&, float, bool, const AttributeJoinLimits*)
{
    return 0;
}
template <typename Real> std::uint32_t joinCoincidentVertices(MeshEngineImpl<Real>&, float, bool, float) { return 0; }
template <typename Real> std::uint32_t joinMeshNormals(MeshEngineImpl<Real>&, float) { return 0; }
template <typename Real> std::uint32_t joinMeshUVs(MeshEngineImpl<Real>&, float) { return 0; }
template <typename Real> std::uint32_t linkVertexDuplicates(MeshEngineImpl<Real>&, float, bool, float) { return 0; }

#define QV_PENDING_JOINS(Real)                                                                                  \
    template std::uint32_t findJoinableVertices<Real>(MeshEngineImpl<Real>&, float, bool, float);               \
    template std::uint32_t joinVerticesAndAttributes<Real>(MeshEngineImpl<Real>&, float, bool,                  \
                                                           const AttributeJoinLimits*);                         \
    template std::uint32_t joinCoincidentVertices<Real>(MeshEngineImpl<Real>&, float, bool, float);             \
    template std::uint32_t joinMeshNormals<Real>(MeshEngineImpl<Real>&, float);                                 \
    template std::uint32_t joinMeshUVs<Real>(MeshEngineImpl<Real>&, float);                                     \
    template std::uint32_t linkVertexDuplicates<Real>(MeshEngineImpl<Real>&, float, bool, float);
QV_PENDING_JOINS(float)
QV_PENDING_JOINS(double)
#undef QV_PENDING_JOINS

}  // namespace engineops
