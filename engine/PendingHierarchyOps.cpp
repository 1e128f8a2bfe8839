// Placeholders for the hierarchy, simplification and normal passes. They do
// nothing and report failure (null / false), so the engine never claims work
// that was not done. The file that implements these functions (with explicit
// instantiations for float and double) replaces this one: delete it then.
#include "engine/EngineOps.h"

namespace engineops {

template <typename Real> SimplificationHierarchy* createHierarchy(MeshEngineImpl<Real>&) { return nullptr; }
template <typename Real> void resetHierarchy(MeshEngineImpl<Real>&) {}
template <typename Real> void destroyHierarchy(MeshEngineImpl<Real>& engine) { engine.hierarchyPart = nullptr; }
template <typename Real> void simplify(MeshEngineImpl<Real>&) {}
template <typename Real> void computeNormals(MeshEngineImpl<Real>&, bool) {}
template <typename Real> void computeFaceNormals(MeshEngineImpl<Real>&) {}
bool convertFaceSetWeights(MeshCore&) { return false; }

#define QV_PENDING_HIERARCHY(Real)                                                        \
    template SimplificationHierarchy* createHierarchy<Real>(MeshEngineImpl<Real>&);       \
    template void resetHierarchy<Real>(MeshEngineImpl<Real>&);                            \
    template void destroyHierarchy<Real>(MeshEngineImpl<Real>&);                          \
    template void simplify<Real>(MeshEngineImpl<Real>&);                                  \
    template void computeNormals<Real>(MeshEngineImpl<Real>&, bool);                      \
    template void computeFaceNormals<Real>(MeshEngineImpl<Real>&);
QV_PENDING_HIERARCHY(float)
QV_PENDING_HIERARCHY(double)
#undef QV_PENDING_HIERARCHY

}  // namespace engineops
