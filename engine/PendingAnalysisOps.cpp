// Placeholders for T-junction repair, edge statistics and watertightness,
// curvature and face ordering. They change nothing and report failure
// (0 / false / null; the statistics leave their zeroed outputs). The file
// that implements these functions (with explicit instantiations for float
// and double) replaces this one: delete it then.
#include "engine/EngineOps.h"

namespace engineops {

// Neither the engine nor the float is named because neither is read, so the count is 0 for every
// input.
template <typename Real> std::uint32_t fixTJunctions(MeshEngineImpl<Real>&, float) { return 0; }
// The five counts are references that are never assigned, so each keeps what the caller stored: a
// count holding 7 before the call still holds 7 after it. Callers must initialise all five first.
template <typename Real>
void analyzeBoundaryEdges(MeshEngineImpl<Real>&, std::uint32_t&, std::uint32_t&, std::uint32_t&, std::uint32_t&,
                          std::uint32_t&)
{
}
template <typename Real> void analyzeWatertightness(MeshEngineImpl<Real>&, std::uint32_t&, std::uint32_t&) {}
// With a void return the call itself cannot show that nothing was computed; hasMeanCurvature and
// the null from meanCurvature do.
template <typename Real> void computeMeanCurvature(MeshEngineImpl<Real>&, bool) {}
template <typename Real> void computeGaussianCurvature(MeshEngineImpl<Real>&, bool) {}
template <typename Real> void computeVertexRingValue(MeshEngineImpl<Real>&) {}
// The index is not examined, so even one out of range gives false, in agreement with the null from
// gaussianCurvature.
template <typename Real> bool hasGaussianCurvature(MeshEngineImpl<Real>&, std::uint32_t) { return false; }
template <typename Real> bool hasMeanCurvature(MeshEngineImpl<Real>&, std::uint32_t) { return false; }
template <typename Real> const float* meanCurvature(MeshEngineImpl<Real>&, std::uint32_t) { return nullptr; }
template <typename Real> const float* gaussianCurvature(MeshEngineImpl<Real>&, std::uint32_t) { return nullptr; }
// Ring values have no matching has-query here, so null is the only sign of absence and must be
// tested before indexing.
template <typename Real> const float* vertexRingValues(MeshEngineImpl<Real>&, std::uint32_t) { return nullptr; }
template <typename Real> void buildStripsFromConnectivity(MeshEngineImpl<Real>&) {}
template <typename Real> bool orderFaces(MeshEngineImpl<Real>&, bool) { return false; }

// The template bodies are visible only in this source file, so other files can link only to the
// instantiations listed here. A function added above without a matching entry would leave its
// callers with an unresolved symbol.
#define QV_PENDING_ANALYSIS(Real)                                                                           \
    template std::uint32_t fixTJunctions<Real>(MeshEngineImpl<Real>&, float);                               \
    template void analyzeBoundaryEdges<Real>(MeshEngineImpl<Real>&, std::uint32_t&, std::uint32_t&,         \
                                             std::uint32_t&, std::uint32_t&, std::uint32_t&);               \
    template void analyzeWatertightness<Real>(MeshEngineImpl<Real>&, std::uint32_t&, std::uint32_t&);       \
    template void computeMeanCurvature<Real>(MeshEngineImpl<Real>&, bool);                                  \
    template void computeGaussianCurvature<Real>(MeshEngineImpl<Real>&, bool);                              \
    template void computeVertexRingValue<Real>(MeshEngineImpl<Real>&);                                      \
    template bool hasGaussianCurvature<Real>(MeshEngineImpl<Real>&, std::uint32_t);                         \
    template bool hasMeanCurvature<Real>(MeshEngineImpl<Real>&, std::uint32_t);                             \
    template const float* meanCurvature<Real>(MeshEngineImpl<Real>&, std::uint32_t);                        \
    template const float* gaussianCurvature<Real>(MeshEngineImpl<Real>&, std::uint32_t);                    \
    template const float* vertexRingValues<Real>(MeshEngineImpl<Real>&, std::uint32_t);                     \
    template void buildStripsFromConnectivity<Real>(MeshEngineImpl<Real>&);                                 \
    template bool orderFaces<Real>(MeshEngineImpl<Real>&, bool);
// Each expansion emits all 13 functions for one scalar type. Linkers commonly merge duplicate
// template instantiations without an error, so linking this file beside its replacement could
// silently keep these empty bodies.
QV_PENDING_ANALYSIS(float)
QV_PENDING_ANALYSIS(double)
#undef QV_PENDING_ANALYSIS

}  // namespace engineops
