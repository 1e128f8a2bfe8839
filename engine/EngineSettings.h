// Simplification options: the engine-wide `EngineSettings` and the per-mesh
// `MeshSimplifySettings` facade over a mesh's '#SmA' record.
//
// Both are abstract interfaces, reached through MeshEngine::settings() and
// MeshEngine::meshSettings(i).
#pragma once

#include <cstdint>

// Options that apply to the whole model. Defaults of a new engine:
// keepBoundaries false, preventUVFoldovers true, preventXYFoldovers false,
// errorBoundEnabled false, errorBound 0.0 (model units).
class EngineSettings {
public:
    virtual bool keepBoundaries() const = 0;
    // The setters of the engine-wide options always answer true.
    virtual bool setKeepBoundaries(bool on) = 0;
    virtual bool preventUVFoldovers() const = 0;
    virtual bool setPreventUVFoldovers(bool on) = 0;
    virtual bool preventXYFoldovers() const = 0;
    virtual bool setPreventXYFoldovers(bool on) = 0;
    virtual void setErrorBound(bool enabled, float bound) = 0;  // model units
    virtual bool errorBoundEnabled() const = 0;
    virtual float errorBound() const = 0;
    // Not deleted through this interface: the engine owns the object.
    virtual ~EngineSettings() = default;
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
    virtual bool keepBoundaries() const = 0;
    virtual bool setKeepBoundaries(bool on) = 0;
    virtual bool preventUVFoldovers() const = 0;
    virtual bool setPreventUVFoldovers(bool on) = 0;
    virtual bool preventXYFoldovers() const = 0;
    virtual bool setPreventXYFoldovers(bool on) = 0;
    virtual void setErrorBound(bool enabled, float bound) = 0;
    virtual bool errorBoundEnabled() const = 0;
    virtual float errorBound() const = 0;
    // The mesh's steps weigh 1 / density^2 in the global order and its error
    // bound is the engine's bound / density. Must be a finite value > 0: any
    // other value is refused (false) and the stored density is kept.
    virtual bool setDensity(float density) = 0;
    virtual float density() const = 0;
    virtual bool setLocked(bool locked) = 0;  // mesh left out of simplification
    virtual bool isLocked() const = 0;
    virtual ~MeshSimplifySettings() = default;  // frees nothing
};
