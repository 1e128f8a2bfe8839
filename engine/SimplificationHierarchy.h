// The interface over a simplification hierarchy: a sequence of vertex
// removals that can be applied and undone one step at a time, or moved to a
// step or face count in one call.
//
// Two implementations: the engine's hierarchy object over the whole model
// (merged global order of all meshes) and MeshHistory for one mesh. The
// declaration order is the slot order and must not change: the history panel
// and the worker tasks call through this table.
//
// Steps count from 0 (full detail) to stepCount() (fully reduced). Requests
// out of range (refine at full detail, simplify at the last step, a step
// beyond stepCount()) do nothing; nothing reports an error.
#pragma once

#include <cstdint>

class SimplificationHierarchy {
public:
    virtual void simplifyStep() = 0;                           // 0: apply the next step
    virtual void refineStep() = 0;                             // 1: undo the last applied step
    virtual void goToStep(std::uint32_t step) = 0;             // 2
    virtual void goToFaceCount(std::uint32_t faces) = 0;       // 3
    virtual std::uint32_t vertexCount() const = 0;             // 4: at the current step
    virtual std::uint32_t faceCount() const = 0;               // 5: at the current step
    virtual std::uint32_t fullVertexCount() const = 0;         // 6
    virtual std::uint32_t fullFaceCount() const = 0;           // 7
    virtual std::uint32_t stepCount() const = 0;               // 8: 0 = no hierarchy
    virtual std::uint32_t currentStep() const = 0;             // 9: 0 = full detail
    virtual bool canSimplify() const = 0;                      // 10
    virtual bool canRefine() const = 0;                        // 11
    virtual float nextStepKey() const = 0;                     // 12: 0 when no step is left
    virtual float lastStepKey() const = 0;                     // 13: 0 at full detail
    virtual void updateNormals() = 0;                          // 14
    virtual bool autoUpdateNormals() const = 0;                // 15
    virtual void setAutoUpdateNormals(bool on) = 0;            // 16
    virtual float currentError() const = 0;                    // 17: model units
    virtual ~SimplificationHierarchy() = default;              // 18
};
