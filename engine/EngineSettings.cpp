/*
 * Stores and answers the simplification options of a single mesh, kept as a record in that mesh's
 * attribute registry. The accessors hand a small lambda to readField or writeField, which get the
 * record through meshSimplifyRecord and apply the lambda to it. No value is cached in the facade,
 * so facades over the same core see each other's changes.
 */
#include "engine/EngineSettingsImpl.h"

#include <cmath>

MeshSimplifyRecord* meshSimplifyRecord(MeshCore& core)
{
    // The record stays in the registry; the handle is only held for the
    // look-up, as every facade access does.
    AttributeObjectHandle h;
    // The add runs only when the look-up fails, so settings already stored are never replaced by
    // defaults.
    if (!core.attributes.find(h, tags::SimplifySettings) &&
        !core.attributes.addObject<MeshSimplifyRecord>(h, tags::SimplifySettings))
        return nullptr;
    return h.get<MeshSimplifyRecord>();
}

namespace {

// Reads a field of the record, or the default when there is none to be had.
template <typename T, typename Get>
T readField(MeshCore* core, T fallback, Get get)
{
    MeshSimplifyRecord* r = core ? meshSimplifyRecord(*core) : nullptr;
    return r ? get(*r) : fallback;
}

// False means the value was not stored, because the core is null or no record could be made.
template <typename Set>
bool writeField(MeshCore* core, Set set)
{
    MeshSimplifyRecord* r = core ? meshSimplifyRecord(*core) : nullptr;
    if (r == nullptr)
        return false;
    set(*r);
    return true;
}

}  // namespace

bool MeshSimplifySettingsImpl::keepBoundaries() const
{
    return readField(core, false, [](MeshSimplifyRecord& r) { return r.keepBoundaries != 0; });
}

bool MeshSimplifySettingsImpl::setKeepBoundaries(bool on)
{
    return writeField(core, [on](MeshSimplifyRecord& r) { r.keepBoundaries = on; });
}

bool MeshSimplifySettingsImpl::preventUVFoldovers() const
{
    // The fallback differs from the record's own default: a freshly made record answers true, a
    // mesh without one false.
    return readField(core, false, [](MeshSimplifyRecord& r) { return r.preventUVFoldovers != 0; });
}

bool MeshSimplifySettingsImpl::setPreventUVFoldovers(bool on)
{
    return writeField(core, [on](MeshSimplifyRecord& r) { r.preventUVFoldovers = on; });
}

bool MeshSimplifySettingsImpl::preventXYFoldovers() const
{
    return readField(core, false, [](MeshSimplifyRecord& r) { return r.preventXYFoldovers != 0; });
}

bool MeshSimplifySettingsImpl::setPreventXYFoldovers(bool on)
{
    return writeField(core, [on](MeshSimplifyRecord& r) { r.preventXYFoldovers = on; });
}

void MeshSimplifySettingsImpl::setErrorBound(bool enabled, float bound)
{
    // Both fields change together or not at all; the result is dropped, as the interface returns
    // nothing.
    writeField(core, [=](MeshSimplifyRecord& r) {
        r.errorBoundEnabled = enabled;
        r.errorBound = bound;
    });
}

bool MeshSimplifySettingsImpl::errorBoundEnabled() const
{
    return readField(core, false, [](MeshSimplifyRecord& r) { return r.errorBoundEnabled != 0; });
}

float MeshSimplifySettingsImpl::errorBound() const
{
    return readField(core, 0.0f, [](MeshSimplifyRecord& r) { return r.errorBound; });
}

bool MeshSimplifySettingsImpl::setDensity(float density)
{
    // The merge divides by the density and weighs steps by 1 / density^2:
    // zero, negative and non-finite densities are refused.
    if (!(density > 0.0f) || !std::isfinite(density))
        return false;
    // NaN does not get this far either, since density > 0 is false for it.
    return writeField(core, [density](MeshSimplifyRecord& r) { r.density = density; });
}

float MeshSimplifySettingsImpl::density() const
{
    // The fallback 1 equals a new record's density and is neutral: 1 / 1^2 leaves step weights
    // unchanged.
    return readField(core, 1.0f, [](MeshSimplifyRecord& r) { return r.density; });
}

bool MeshSimplifySettingsImpl::setLocked(bool locked)
{
    return writeField(core, [locked](MeshSimplifyRecord& r) { r.locked = locked; });
}

bool MeshSimplifySettingsImpl::isLocked() const
{
    return readField(core, false, [](MeshSimplifyRecord& r) { return r.locked != 0; });
}
