// The records behind EngineSettings and MeshSimplifySettings.
#pragma once

#include <cstdint>

#include "engine/EngineSettings.h"
#include "model/MeshCore.h"

// Engine-wide options (the engine's hierarchy part holds them).
struct EngineOptions {
    bool autoUpdateNormals = false;  // get/set belong to the hierarchy traversal
    bool keepBoundaries = false;
    bool preventUVFoldovers = true;
    bool preventXYFoldovers = false;
    float errorBound = 0.0f;  // model units
    bool errorBoundEnabled = false;
};

class EngineSettingsImpl final : public EngineSettings {
public:
    bool keepBoundaries() const override { return options.keepBoundaries != 0; }
    bool setKeepBoundaries(bool on) override
    {
        options.keepBoundaries = on;
        return true;
    }
    bool preventUVFoldovers() const override { return options.preventUVFoldovers != 0; }
    bool setPreventUVFoldovers(bool on) override
    {
        options.preventUVFoldovers = on;
        return true;
    }
    bool preventXYFoldovers() const override { return options.preventXYFoldovers != 0; }
    bool setPreventXYFoldovers(bool on) override
    {
        options.preventXYFoldovers = on;
        return true;
    }
    void setErrorBound(bool enabled, float bound) override
    {
        options.errorBoundEnabled = enabled;
        options.errorBound = bound;
    }
    bool errorBoundEnabled() const override { return options.errorBoundEnabled != 0; }
    float errorBound() const override { return options.errorBound; }

    EngineOptions options;
};

// The '#SmA' registry object of a mesh.
class MeshSimplifyRecord final : public AttributeObject {
    QV_POOLED_OBJECT(MeshSimplifyRecord)
public:
    bool created = true;  // set at creation; nothing reads it
    bool keepBoundaries = false;
    bool preventUVFoldovers = true;
    bool preventXYFoldovers = false;
    float density = 1.0f;
    bool locked = false;
    bool errorBoundEnabled = false;
    float errorBound = 0.0f;
};

// The '#SmA' record of a mesh (found or created with its defaults); null when
// it cannot be made. Simplification code reads density and locked here.
MeshSimplifyRecord* meshSimplifyRecord(MeshCore& core);

// The per-mesh facade: a pointer to the mesh's core, nothing else.
class MeshSimplifySettingsImpl final : public MeshSimplifySettings {
public:
    explicit MeshSimplifySettingsImpl(MeshCore* c = nullptr) : core(c) {}

    bool keepBoundaries() const override;
    bool setKeepBoundaries(bool on) override;
    bool preventUVFoldovers() const override;
    bool setPreventUVFoldovers(bool on) override;
    bool preventXYFoldovers() const override;
    bool setPreventXYFoldovers(bool on) override;
    void setErrorBound(bool enabled, float bound) override;
    bool errorBoundEnabled() const override;
    float errorBound() const override;
    bool setDensity(float density) override;
    float density() const override;
    bool setLocked(bool locked) override;
    bool isLocked() const override;

    MeshCore* core;
};
