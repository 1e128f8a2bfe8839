// Simplification options: the engine-wide `EngineSettings` and the per-mesh
// `MeshSimplifySettings` facade over a mesh's '#SmA' record.
//
// Both are abstract interfaces; the slot order below is fixed (panels and the
// history code call them through these tables). Reached through
// MeshEngine::settings() and MeshEngine::meshSettings(i).
#pragma once

#include <cstdint>

// Options that apply to the whole model. Defaults of a new engine:
// keepBoundaries false, preventUVFoldovers true, preventXYFoldovers false,
// errorBoundEnabled false, errorBound 0.0 (model units).
class EngineSettings {
public:
    virtual bool keepBoundaries() const = 0;                   // 0
    virtual bool setKeepBoundaries(bool on) = 0;               // 1: true
    virtual bool preventUVFoldovers() const = 0;               // 2
    virtual bool setPreventUVFoldovers(bool on) = 0;           // 3: true
    virtual bool preventXYFoldovers() const = 0;               // 4
    virtual bool setPreventXYFoldovers(bool on) = 0;           // 5: true
    virtual void setErrorBound(bool enabled, float bound) = 0; // 6: model units
    virtual bool errorBoundEnabled() const = 0;                // 7
    virtual float errorBound() const = 0;                      // 8
    // Slots 9 to 12 have no caller; they answer constants.
    virtual bool reservedFlag9() const = 0;                    // 9: false
    virtual float reservedScale10() const = 0;                 // 10: 1.0
    virtual bool reservedFlag11() const = 0;                   // 11: false
    virtual bool reservedFlag12() const = 0;                   // 12: false
    virtual ~EngineSettings() = default;                       // 13 (not deleting through here:
                                                               // the engine owns the object)
};

// Per-mesh facade over the '#SmA' record. Every operation, getter or setter,
// first finds the mesh's record and creates it with its defaults when it is
// missing (so a getter may attach a record). When the record cannot be made,
// getters answer the defaults (false, density 1.0, bound 0.0) and setters
// false.
//
// Only density and locked are used by the simplification; the other values
// are stored for the interface.
class MeshSimplifySettings {
public:
    virtual bool keepBoundaries() const = 0;                   // 0
    virtual bool setKeepBoundaries(bool on) = 0;               // 1
    virtual bool preventUVFoldovers() const = 0;               // 2
    virtual bool setPreventUVFoldovers(bool on) = 0;           // 3
    virtual bool preventXYFoldovers() const = 0;               // 4
    virtual bool setPreventXYFoldovers(bool on) = 0;           // 5
    virtual void setErrorBound(bool enabled, float bound) = 0; // 6
    virtual bool errorBoundEnabled() const = 0;                // 7
    virtual float errorBound() const = 0;                      // 8
    // The mesh's steps weigh 1 / density^2 in the global order and its error
    // bound is the engine's bound / density. Must be a finite value > 0: any
    // other value is refused (false) and the stored density is kept.
    virtual bool setDensity(float density) = 0;                // 9
    virtual float density() const = 0;                         // 10
    virtual bool setLocked(bool locked) = 0;                   // 11: mesh left out of simplification
    virtual bool isLocked() const = 0;                         // 12
    virtual ~MeshSimplifySettings() = default;                 // 13: in place, frees nothing
};
