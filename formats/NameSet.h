// A set of names (byte strings compared as RefStrings compare), for readers
// that must tell in constant time whether they met a name before: the
// material names the VRML importer hands out, the material libraries an OBJ
// import has read, the group and material names of an OBJ file. Each name
// has the number of its insertion (0, 1, ...), which callers use to index
// arrays of their own beside the set.
//
// Open addressing over indexes into the list of names, kept at most half
// full. Out of memory makes insert() return false and leaves the set as it
// was.
#pragma once

#include "runtime/PooledArray.h"
#include "runtime/RefString.h"

#include <cstdint>
#include <utility>

class NameSet {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    bool contains(const RefString& name) const { return find(name) != kAbsent; }

    // The number of the name's insertion, or kAbsent.
    std::uint32_t find(const RefString& name) const
    {
        if (slots_.count == 0)
            return kAbsent;
        for (std::uint32_t i = hashOf(name) & (slots_.count - 1);; i = (i + 1) & (slots_.count - 1)) {
            const std::uint32_t s = slots_.items[i];
            if (s == 0)
                return kAbsent;
            if (names_.items[s - 1] == name)
                return s - 1;
        }
    }

    // Names inserted; the next insertion gets this number.
    std::uint32_t size() const { return names_.count; }

    // Adds a name that is not in the set yet.
    bool insert(const RefString& name)
    {
        if (2 * (names_.count + 1) > slots_.count && !grow())
            return false;
        if (!names_.pushBack(name))
            return false;
        place(names_.count);
        return true;
    }

    void clear()
    {
        names_.clear();
        slots_.clear();
    }

private:
    static std::uint32_t hashOf(const RefString& name)
    {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (std::uint32_t i = 0; i < name.length(); ++i)
            h = (h ^ std::uint8_t(name.data()[i])) * 16777619u;
        return h;
    }

    void place(std::uint32_t slot)
    {
        std::uint32_t i = hashOf(names_.items[slot - 1]) & (slots_.count - 1);
        while (slots_.items[i] != 0)
            i = (i + 1) & (slots_.count - 1);
        slots_.items[i] = slot;
    }

    bool grow()
    {
        const std::uint32_t size = slots_.count == 0 ? 64 : slots_.count * 2;
        PooledArray<std::uint32_t> fresh;
        if (!fresh.resizeFill(size, 0))
            return false;
        slots_ = std::move(fresh);
        for (std::uint32_t s = 1; s <= names_.count; ++s)
            place(s);
        return true;
    }

    PooledArray<RefString> names_;
    PooledArray<std::uint32_t> slots_;
};
