/*
 * Translates a button and modifier combination into a rotate, zoom or pan call by one lookup in a
 * 128-entry table. selectScheme fills that table from a packed row and keeps the reverse, action
 * to combo; dispatch only reads it, so before a scheme has been selected each combo yields false.
 * The rows are one table for the whole program: setCustomScheme changes row 0 for all mappings,
 * but a mapping acts on it only after selecting scheme 0 again.
 */
#include "viewer/MouseMapping.h"

namespace {

using namespace mouse_combo;

// Left, Right and Left | Right with the wheel flag pack to 0x03020180: pan 3, zoom 2, rotate 1,
// flag 0x80.
constexpr std::uint32_t pack(bool wheel, std::uint8_t rotate, std::uint8_t zoom, std::uint8_t pan)
{
    return (wheel ? 0x80u : 0u) | (std::uint32_t(rotate) << 8) | (std::uint32_t(zoom) << 16) |
           (std::uint32_t(pan) << 24);
}

struct SchemeRow {
    const char* name;
    std::uint32_t value;
};

// Row 0 is the program-wide "Custom" row, written by setCustomScheme.
SchemeRow schemes[MouseMapping::kSchemeCount] = {
    {"Custom", pack(true, Left, Right, Left | Right)},
    {"Default", pack(true, Left, Right, Left | Right)},
    {"3d Coat", pack(false, Alt | Left, Alt | Right, Alt | Middle)},
    {"3ds max", pack(false, Alt | Middle, Ctrl | Alt | Middle, Middle)},
    {"Blender", pack(false, Middle, Ctrl | Middle, Shift | Middle)},
    {"Carrara", pack(false, Alt | Left, Alt | Middle, Alt | Right)},
    {"Cinema 4D", pack(false, Alt | Left, Alt | Right, Alt | Middle)},
    {"Lightwave 3D", pack(false, Alt | Left, Ctrl | Alt | Left, Shift | Alt | Left)},
    {"Maya", pack(false, Alt | Left, Alt | Right, Alt | Middle)},
    {"modo", pack(false, Alt | Left, Ctrl | Alt | Left, Shift | Alt | Left)},
    {"Softimage|XSI", pack(false, Alt | Left, Alt | Right, Alt | Middle)},
};

std::uint8_t comboByte(std::uint32_t packed, int action) { return std::uint8_t(packed >> (8 * action)); }

int bitCount(unsigned v)
{
    int n = 0;
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}

}  // namespace

bool MouseMapping::comboValid(std::uint8_t combo)
{
    if (combo & 0x80)
        return false;
    // Ctrl | Shift | Alt is 0x38, which shifts down to 7: three bits, so refused.
    if (bitCount((combo >> 3) & 0xF) > 2)
        return false;
    const std::uint8_t buttons = combo & 7;
    return buttons == 0 || buttons == Left || buttons == Right || buttons == Middle || buttons == (Left | Right);
}

bool MouseMapping::combosValid(std::uint32_t packed)
{
    const std::uint8_t r = comboByte(packed, 1), z = comboByte(packed, 2), p = comboByte(packed, 3);
    return comboValid(r) && comboValid(z) && comboValid(p) && r != z && r != p && z != p;
}

void MouseMapping::selectScheme(std::uint32_t index)
{
    if (index >= kSchemeCount)
        return;
    current_ = std::uint8_t(index);
    // The old entries go first; otherwise the previous scheme's combos would still trigger their
    // actions.
    for (int a = 1; a <= 3; ++a) {
        actionOf_[combos_[a] & 127] = 0;
        combos_[a] = 0;
    }
    const std::uint32_t value = schemes[index].value;
    // In this order, so that a later action wins a shared combo.
    for (int a = 1; a <= 3; ++a) {
        combos_[a] = comboByte(value, a);
        actionOf_[combos_[a] & 127] = std::uint8_t(a);
    }
    wheel_ = (value & 0x80) ? 1 : 0;
}

bool MouseMapping::dispatch(std::uint32_t buttons, std::uint8_t modifierBits, int x, int y)
{
    // The masks keep the combo at 127 or below, within actionOf_, and drop additional mouse
    // buttons.
    const std::uint8_t combo = std::uint8_t((buttons & 7) | (modifierBits & 0x78));
    switch (MouseAction(actionOf_[combo])) {
    case MouseAction::Rotate: return rotate(x, y);
    case MouseAction::Zoom: return zoom(x, y);
    case MouseAction::Pan: return pan(x, y);
    default: return false;
    }
}

const char* MouseMapping::schemeName(std::uint32_t index)
{
    return index < kSchemeCount ? schemes[index].name : nullptr;
}

std::uint32_t MouseMapping::schemeValue(std::uint32_t index) { return index < kSchemeCount ? schemes[index].value : 0; }

std::uint8_t MouseMapping::actionCombo(std::uint32_t action) const
{
    return action >= 1 && action <= 3 ? combos_[action] : 0;
}

bool MouseMapping::setCustomScheme(std::uint32_t packed)
{
    if (!combosValid(packed))
        return false;
    std::uint32_t& row = schemes[0].value;
    // The low seven bits of row 0 stay 0, as in the initial table, so settingsValue can merge the
    // scheme index in there.
    row = (row & 0x7F) | (packed & 0x80) | (packed & 0xFFFFFF00u);
    return true;
}

std::uint32_t MouseMapping::settingsValue() const
{
    // With scheme 8 selected and the initial custom row the result is 0x03020188.
    const std::uint32_t row = schemes[0].value;
    return (row & 0xFFFFFF00u) | ((current_ | row) & 0xFF);
}

void MouseMapping::restoreFromSettings(std::uint32_t value)
{
    if (value == 0)
        return;
    (void)setCustomScheme(value);
    // The custom row is written by now, so selecting index 0 picks up the restored combos.
    if ((value & 127) < kSchemeCount)
        selectScheme(value & 127);
}
