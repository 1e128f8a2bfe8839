// ReductionContext: construction and tolerances.
#include "engine/ReductionContext.h"

template <typename Real>
ReductionContext<Real>::ReductionContext()
{
    (void)ring.reserve(16);
    (void)linkScratch.reserve(16);
    (void)plan.ringVertices.reserve(16);
    plan.copyCount = 1;
    // The plan and scratch arrays have no initialisers of their own, so each slot is set here;
    // kNoIndex marks absence because 0 is a usable index.
    for (std::uint32_t k = 0; k < kMaxCopies; ++k) {
        plan.copy[k] = kNoIndex;
        plan.target[k] = kNoIndex;
        plan.ringStart[k] = 0;
        plan.ringEnd[k] = 0;
        plan.targetIndex[k] = kNoIndex;
        plan.corner[k] = CornerId();
        plan.reversed[k] = 0;
        plan.open[k] = 0;
        errorScratch.error[k] = 0.0f;
        errorScratch.crease[k] = kNoIndex;
        errorScratch.stop[k] = kNoIndex;
        errorScratch.boundaryArea[k] = 0.0f;
    }
    errorScratch.stepError = 0.0f;
}

template <typename Real>
ReductionContext<Real>::~ReductionContext()
{
    // The context owns its helpers through raw pointers, which is why copying is deleted: a copy
    // would free them twice.
    for (std::uint32_t i = 0; i < helpers_.count; ++i)
        delete helpers_.items[i];
}

// Every tolerance scales with the model: areas with s^2, volumes with s^3.
// The order of the operations is part of the values.
template <typename Real>
void ReductionContext<Real>::setModelSize(double s)
{
    modelSize = s;
    // s must not be 0: this would become infinite and lengthEpsilon 0 / 0.
    volumeScale = 1000.0 / (s * s * s);
    areaEpsilon = s * s * 1e-12;
    volumeEpsilon = s * s * s * 9.999999999999997e-22;
    // Works out to about 1e-21 * s, so s = 10 gives about 1e-20.
    lengthEpsilon = volumeEpsilon / (s * s);
    gramEpsilon = s * 5e-12 * s;
}

// The member templates are defined in .cpp files, so another Real would need its own instantiation
// to link.
template class ReductionContext<float>;
template class ReductionContext<double>;
