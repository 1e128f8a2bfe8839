// Mouse mapping: which button and modifier combination rotates, zooms and
// pans the 3D view, and which way the wheel zooms.
//
// Combo byte: bit 0 left, 1 right, 2 middle button; 3 Ctrl, 4 Shift, 5 Alt,
// 6 Meta; bit 7 is never part of a valid combo.
//
// Packed scheme value (uint32): byte 0 bit 7 the wheel flag (1: a forward
// turn passes the positive wheel delta to the zoom, which zooms out; 0: the
// negated delta), byte 0 bits 0-6 the scheme index (only in the stored
// setting), byte 1 the rotate combo, byte 2 zoom, byte 3 pan.
//
// Eleven schemes: 0 "Custom" (writable, shared by every mapping of the
// program), 1 "Default", and nine that follow the conventions of other 3D
// applications. The selected index and the custom row are stored as one
// number (settingsValue / restoreFromSettings).
#pragma once

#include <cstdint>

namespace mouse_combo {
inline constexpr std::uint8_t Left = 1;
inline constexpr std::uint8_t Right = 2;
inline constexpr std::uint8_t Middle = 4;
inline constexpr std::uint8_t Ctrl = 8;
inline constexpr std::uint8_t Shift = 16;
inline constexpr std::uint8_t Alt = 32;
inline constexpr std::uint8_t Meta = 64;
}  // namespace mouse_combo

enum class MouseAction : std::uint8_t { None = 0, Rotate = 1, Zoom = 2, Pan = 3 };

class MouseMapping {
public:
    static constexpr std::uint32_t kSchemeCount = 11;

    MouseMapping() = default;
    virtual ~MouseMapping() = default;

    // The three actions; true when the view changed.
    virtual bool rotate(int x, int y) = 0;
    virtual bool zoom(int x, int y) = 0;
    virtual bool pan(int x, int y) = 0;

    // index > 10: no effect.
    void selectScheme(std::uint32_t index);
    // buttons: Qt's bits (left 1, right 2, middle 4; others ignored);
    // modifiers: combo bits 3-6. Calls the action of the combo; false when it
    // has none.
    bool dispatch(std::uint32_t buttons, std::uint8_t modifierBits, int x, int y);

    std::uint32_t currentScheme() const { return current_; }
    static std::uint32_t schemeCount() { return kSchemeCount; }
    // Null / 0 for index > 10.
    static const char* schemeName(std::uint32_t index);
    static std::uint32_t schemeValue(std::uint32_t index);
    // The combo of action 1 to 3; 0 otherwise.
    std::uint8_t actionCombo(std::uint32_t action) const;
    MouseAction actionOf(std::uint8_t combo) const { return MouseAction(actionOf_[combo & 127]); }
    bool wheelFlag() const { return wheel_ != 0; }

    // Validates the three combos of packed; on success writes them and the
    // wheel bit into the "Custom" row (does not reselect it).
    static bool setCustomScheme(std::uint32_t packed);
    // The custom row's combos and wheel bit with the selected index in the
    // low seven bits.
    std::uint32_t settingsValue() const;
    // 0: no effect. Otherwise stores valid custom combos (an invalid set is
    // skipped) and selects index value & 127 when it is a scheme.
    void restoreFromSettings(std::uint32_t value);

    // Each combo valid (bit 7 clear, at most two modifiers, no button, one
    // button, or left + right) and the three pairwise different.
    static bool combosValid(std::uint32_t packed);
    static bool comboValid(std::uint8_t combo);

private:
    std::uint8_t actionOf_[128] = {};
    std::uint8_t combos_[4] = {};  // by action; [0] unused
    std::uint8_t wheel_ = 0;
    std::uint8_t current_ = 0;
};
