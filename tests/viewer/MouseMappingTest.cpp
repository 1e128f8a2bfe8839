// The mouse mapping schemes, the custom scheme's rules and their storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/MouseMapping.h"

using namespace mouse_combo;

namespace {

// Records which action ran.
class RecordingMapping final : public MouseMapping {
public:
    // The overrides ignore the deltas and return true through record, so a test can compare what
    // dispatch reports with the one name it should leave in calls.
    bool rotate(int, int) override { return record("rotate"); }
    bool zoom(int, int) override { return record("zoom"); }
    bool pan(int, int) override { return record("pan"); }
    bool record(const char* what)
    {
        calls.emplace_back(what);
        return true;
    }
    std::vector<std::string> calls;
};

// Bit 7 holds the wheel flag and the next three bytes hold the rotate, zoom and pan combos, so
// pack(true, 1, 2, 3) gives 0x03020180. The low seven bits stay zero, which lets the settings
// tests OR a scheme index into them.
constexpr std::uint32_t pack(bool wheel, std::uint8_t r, std::uint8_t z, std::uint8_t p)
{
    return (wheel ? 0x80u : 0u) | (std::uint32_t(r) << 8) | (std::uint32_t(z) << 16) | (std::uint32_t(p) << 24);
}

// The custom row back at the program's initial value.
struct CustomRowReset {
    // The custom row is static and outlives any one mapping. Restoring it in a destructor also
    // covers a test that returns early; otherwise TheElevenSchemes, which expects these combos in
    // row 0, would depend on the order of the tests.
    ~CustomRowReset() { MouseMapping::setCustomScheme(pack(true, Left, Right, Left | Right)); }
};

}  // namespace

TEST(MouseMapping, TheElevenSchemes)
{
    struct Row {
        const char* name;
        bool wheel;
        std::uint8_t rotate, zoom, pan;
    };
    // The position in this table is the scheme index that the other tests pass as a bare number,
    // such as 1 for Default and 4 for Blender.
    const Row rows[] = {
        {"Custom", true, Left, Right, Left | Right},
        {"Default", true, Left, Right, Left | Right},
        {"3d Coat", false, Alt | Left, Alt | Right, Alt | Middle},
        {"3ds max", false, Alt | Middle, Ctrl | Alt | Middle, Middle},
        {"Blender", false, Middle, Ctrl | Middle, Shift | Middle},
        {"Carrara", false, Alt | Left, Alt | Middle, Alt | Right},
        {"Cinema 4D", false, Alt | Left, Alt | Right, Alt | Middle},
        {"Lightwave 3D", false, Alt | Left, Ctrl | Alt | Left, Shift | Alt | Left},
        {"Maya", false, Alt | Left, Alt | Right, Alt | Middle},
        {"modo", false, Alt | Left, Ctrl | Alt | Left, Shift | Alt | Left},
        {"Softimage|XSI", false, Alt | Left, Alt | Right, Alt | Middle},
    };
    ASSERT_EQ(MouseMapping::schemeCount(), 11u);
    RecordingMapping m;
    for (std::uint32_t i = 0; i < 11; ++i) {
        const Row& r = rows[i];
        EXPECT_STREQ(MouseMapping::schemeName(i), r.name);
        EXPECT_EQ(MouseMapping::schemeValue(i), pack(r.wheel, r.rotate, r.zoom, r.pan)) << r.name;
        // One mapping serves all rows, so leftovers of the row before would show up here. The
        // lookup is checked both ways, from action number to combo and from combo to action.
        m.selectScheme(i);
        EXPECT_EQ(m.currentScheme(), i);
        EXPECT_EQ(m.wheelFlag(), r.wheel) << r.name;
        EXPECT_EQ(m.actionCombo(1), r.rotate) << r.name;
        EXPECT_EQ(m.actionCombo(2), r.zoom) << r.name;
        EXPECT_EQ(m.actionCombo(3), r.pan) << r.name;
        EXPECT_EQ(m.actionOf(r.rotate), MouseAction::Rotate) << r.name;
        EXPECT_EQ(m.actionOf(r.zoom), MouseAction::Zoom) << r.name;
        EXPECT_EQ(m.actionOf(r.pan), MouseAction::Pan) << r.name;
    }
    // Index 11 is one past the last row. Actions are numbered 1 to 3, so 0 and 4 have no combo.
    EXPECT_EQ(MouseMapping::schemeName(11), nullptr);
    EXPECT_EQ(MouseMapping::schemeValue(11), 0u);
    EXPECT_EQ(m.actionCombo(0), 0);
    EXPECT_EQ(m.actionCombo(4), 0);
}

TEST(MouseMapping, DispatchUnderBlender)
{
    RecordingMapping m;
    m.selectScheme(4);
    struct Case {
        std::uint32_t buttons;
        std::uint8_t modifiers;
        const char* action;  // null: nothing
    };
    // Modifiers must match exactly: Ctrl + Shift + Middle contains both the zoom and the pan combo
    // and still runs neither.
    const Case cases[] = {
        {Middle, 0, "rotate"},
        {Middle, Ctrl, "zoom"},
        {Middle, Shift, "pan"},
        {Middle, Ctrl | Shift, nullptr},
        {Left, 0, nullptr},
        // An extra button (Qt's back button, 8) does not count.
        {Middle | 8, Shift, "pan"},
    };
    for (const Case& c : cases) {
        m.calls.clear();
        const bool handled = m.dispatch(c.buttons, c.modifiers, 5, 5);
        // The cast makes a failure print the modifiers as a number, since a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ(handled, c.action != nullptr) << c.buttons << "/" << int(c.modifiers);
        if (c.action != nullptr) {
            // This has to stop the test on failure, because the next line reads calls[0].
            ASSERT_EQ(m.calls.size(), 1u);
            EXPECT_EQ(m.calls[0], c.action);
        } else {
            EXPECT_TRUE(m.calls.empty());
        }
    }
}

TEST(MouseMapping, SelectingAnUnknownSchemeChangesNothing)
{
    RecordingMapping m;
    m.selectScheme(4);
    m.selectScheme(11);
    m.selectScheme(255);
    EXPECT_EQ(m.currentScheme(), 4u);
    EXPECT_EQ(m.actionCombo(1), Middle);
    // Selecting another scheme clears the previous combos.
    m.selectScheme(1);
    // Plain Middle was Blender's rotate combo, and Default binds nothing to it.
    EXPECT_EQ(m.actionOf(Middle), MouseAction::None);
    EXPECT_EQ(m.actionOf(Left | Right), MouseAction::Pan);
}

TEST(MouseMapping, CustomSchemeRules)
{
    CustomRowReset reset;
    struct Case {
        const char* what;
        std::uint32_t packed;
        bool accepted;
    };
    // Each refused row breaks a single rule. Left + right is the only button pair allowed, two
    // modifiers pass but three do not, bit 7 must be clear, and the three combos must differ.
    const Case cases[] = {
        {"left + right, Ctrl + right, Shift + Alt + middle",
         pack(false, Left | Right, Ctrl | Right, Shift | Alt | Middle), true},
        {"no button at all is a combo too", pack(true, Ctrl, Shift, Alt), true},
        {"left + middle", pack(false, Left | Middle, Right, Middle), false},
        {"all three buttons", pack(false, Left | Right | Middle, Right, Middle), false},
        {"right + middle", pack(false, Left, Right | Middle, Middle), false},
        {"three modifiers", pack(false, Ctrl | Shift | Alt | Left, Right, Middle), false},
        {"bit 7", pack(false, 0x80 | Left, Right, Middle), false},
        {"rotate equals zoom", pack(false, Left, Left, Middle), false},
        {"rotate equals pan", pack(false, Left, Right, Left), false},
        {"zoom equals pan", pack(false, Left, Right, Right), false},
    };
    for (const Case& c : cases) {
        // Read anew for each case because accepted rows change it: the refused rows must all leave
        // the second row's value in place.
        const std::uint32_t before = MouseMapping::schemeValue(0);
        EXPECT_EQ(MouseMapping::setCustomScheme(c.packed), c.accepted) << c.what;
        if (c.accepted)
            EXPECT_EQ(MouseMapping::schemeValue(0), c.packed) << c.what;
        else
            EXPECT_EQ(MouseMapping::schemeValue(0), before) << c.what;
    }
}

TEST(MouseMapping, SettingsValueAndRestore)
{
    CustomRowReset reset;
    RecordingMapping m;
    m.selectScheme(4);
    // The upper bits and the wheel flag come from the custom row even while Blender, whose own
    // flag is false, is selected. Only the low bits name the current scheme.
    EXPECT_EQ(m.settingsValue(), pack(true, Left, Right, Left | Right) | 4u);

    // 0: a missing setting keeps the current scheme.
    m.restoreFromSettings(0);
    EXPECT_EQ(m.currentScheme(), 4u);

    // Valid custom combos are stored, and index 10 selected.
    const std::uint32_t custom = pack(false, Left | Right, Ctrl | Right, Shift | Alt | Middle);
    m.restoreFromSettings(custom | 10u);
    EXPECT_EQ(MouseMapping::schemeValue(0), custom);
    EXPECT_EQ(m.currentScheme(), 10u);
    EXPECT_STREQ(MouseMapping::schemeName(m.currentScheme()), "Softimage|XSI");

    // Invalid combos leave the custom row, but the index still selects.
    m.restoreFromSettings(pack(true, Left, Left, Left) | 3u);
    // Three equal combos break the rule that they must differ, so the row stored in the step
    // before survives.
    EXPECT_EQ(MouseMapping::schemeValue(0), custom);
    EXPECT_EQ(m.currentScheme(), 3u);

    // Selecting the custom scheme takes the stored combos.
    m.restoreFromSettings(custom | 0u);
    // Index 0 is not mistaken for a missing setting here, because the combo bits keep the whole
    // value from being 0.
    EXPECT_EQ(m.currentScheme(), 0u);
    EXPECT_EQ(m.actionCombo(2), Ctrl | Right);
    EXPECT_FALSE(m.wheelFlag());
    EXPECT_EQ(m.settingsValue(), custom);
}
