// The interface over a simplification hierarchy: a sequence of vertex
// removals that can be applied and undone one step at a time, or moved to a
// step or face count in one call.
//
// Two implementations: the engine's hierarchy object over the whole model
// (merged global order of all meshes) and MeshHistory for one mesh.
//
// Steps count from 0 (full detail) to stepCount() (fully reduced). Requests
// out of range (refine at full detail, simplify at the last step, a step
// beyond stepCount()) do nothing; nothing reports an error.
#pragma once

#include <cstdint>

class SimplificationHierarchy {
public:
    virtual void simplifyStep() = 0;  // apply the next step
    virtual void refineStep() = 0;    // undo the last applied step
    virtual void goToStep(std::uint32_t step) = 0;
    virtual void goToFaceCount(std::uint32_t faces) = 0;
    virtual std::uint32_t vertexCount() const = 0;  // at the current step
    virtual std::uint32_t faceCount() const = 0;    // at the current step
    virtual std::uint32_t fullVertexCount() const = 0;
    virtual std::uint32_t fullFaceCount() const = 0;
    virtual std::uint32_t stepCount() const = 0;    // 0 = no hierarchy
    virtual std::uint32_t currentStep() const = 0;  // 0 = full detail
    virtual bool canSimplify() const = 0;
    virtual bool canRefine() const = 0;
    virtual float nextStepKey() const = 0;  // 0 when no step is left
    virtual float lastStepKey() const = 0;  // 0 at full detail
    virtual void updateNormals() = 0;
    virtual bool autoUpdateNormals() const = 0;
    virtual void setAutoUpdateNormals(bool on) = 0;
    virtual float currentError() const = 0;  // model units
    virtual ~SimplificationHierarchy() = default;
};
