// Placeholder for the linking of coincident vertices: it changes nothing and
// reports 0 (nothing linked). The file that implements it (with explicit
// instantiations for float and double) replaces this one: delete it then.
#include "engine/EngineOps.h"

namespace engineops {

template <typename Real> std::uint32_t linkVertexDuplicates(MeshEngineImpl<Real>&, float, bool, float) { return 0; }

template std::uint32_t linkVertexDuplicates<float>(MeshEngineImpl<float>&, float, bool, float);
template std::uint32_t linkVertexDuplicates<double>(MeshEngineImpl<double>&, float, bool, float);

}  // namespace engineops
