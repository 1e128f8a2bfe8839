// The records behind EngineSettings and MeshSimplifySettings.
#pragma once

#include <cstdint>

#include "engine/EngineSettings.h"
#include "model/MeshCore.h"

// Engine-wide options (the engine's hierarchy part holds them).
struct EngineOptions {
    std::uint8_t autoUpdateNormals = 0;   // get/set belong to the hierarchy traversal
    std::uint8_t keepBoundaries = 0;
    std::uint8_t preventUVFoldovers = 1;
    std::uint8_t preventXYFoldovers = 0;
    float errorBound = 0.0f;              // model units
    std::uint8_t errorBoundEnabled = 0;
};

class EngineSettingsImpl final : public EngineSettings {
public:
    bool keepBoundaries() const override { return options.keepBoundaries != 0; }
    bool setKeepBoundaries(bool on) override { options.keepBoundaries = on; return true; }
    bool preventUVFoldovers() const override { return options.preventUVFoldovers != 0; }
    bool setPreventUVFoldovers(bool on) override { options.preventUVFoldovers = on; return true; }
    bool preventXYFoldovers() const override { return options.preventXYFoldovers != 0; }
    bool setPreventXYFoldovers(bool on) override { options.preventXYFoldovers = on; return true; }
    void setErrorBound(bool enabled, float bound) override
    {
        options.errorBoundEnabled = enabled;
        options.errorBound = bound;
    }
    bool errorBoundEnabled() const override { return options.errorBoundEnabled != 0; }
    float errorBound() const override { return options.errorBound; }
    bool reservedFlag9() const override { return false; }
    float reservedScale10() const override { return 1.0f; }
    bool reservedFlag11() const override { return false; }
    bool reservedFlag12() const override { return false; }

    EngineOptions options;
};

// The '#SmA' registry object of a mesh.
class MeshSimplifyRecord final : public AttributeObject {
    QV_POOLED_OBJECT(MeshSimplifyRecord)
public:
    std::uint8_t created = 1;  // set at creation; nothing reads it
    std::uint8_t keepBoundaries = 0;
    std::uint8_t preventUVFoldovers = 1;
    std::uint8_t preventXYFoldovers = 0;
    float density = 1.0f;
    std::uint8_t locked = 0;
    std::uint8_t errorBoundEnabled = 0;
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
