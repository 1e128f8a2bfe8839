// The six colour themes: an application palette each, with a matching
// background for the 3D view. The stored number ("ColorTheme" in the group
// "view") is 1 Light, 2 Dark, 3 Dark Navy, 4 Dark Wine, 5 Dark Jade, 6 Gun
// Metal; the menu lists them as Light, Dark, Gun Metal, Dark Navy, Dark Wine,
// Dark Jade.
#include "viewer/GLWidget.h"  // GLEW first

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QSettings>

#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "document/Document.h"
#include "viewer/GLUIController.h"

namespace {

// Columns of the palette table, in the menu's order.
enum Column { Light, Dark, GunMetal, DarkNavy, DarkWine, DarkJade, kColumns };

// The column of a stored theme number (1 to 6).
constexpr Column kColumnOfTheme[7] = {Light, Light, Dark, DarkNavy, DarkWine, DarkJade, GunMetal};

struct Rgb {
    std::uint8_t r, g, b;
};

// What a cell sets: a colour, the Active Window colour the theme has just
// set, or nothing (the role keeps the palette's colour).
enum class Cell { Colour, ActiveWindow, Kept };

// One role, in one group or in all of them, with its colour for each theme. The colour array is
// indexed by Column, so the cells must follow the menu's order and not the stored numbers: Gun
// Metal is stored as 6 but is column 2.
struct PaletteRow {
    QPalette::ColorRole role;
    int group;  // a QPalette::ColorGroup, or kAllGroups
    Cell kind;
    Rgb colour[kColumns];
};

// Negative, so it cannot be mistaken for a QPalette::ColorGroup value; themedPalette tests for it
// before casting group to that type.
constexpr int kAllGroups = -1;
// Fills the cells of a row whose colour comes from elsewhere; the ActiveWindow branch of
// themedPalette does not read them.
constexpr Rgb kNone = {0, 0, 0};

// In the order the brushes are set.
const PaletteRow kPalette[] = {
    {QPalette::Base,
     QPalette::Active,
     Cell::Colour,
     {{255, 255, 255}, {48, 48, 48}, {33, 33, 33}, {18, 21, 27}, {27, 21, 21}, {21, 25, 21}}},
    {QPalette::Base,
     QPalette::Inactive,
     Cell::Colour,
     {{224, 224, 224}, {64, 64, 64}, {44, 44, 44}, {25, 28, 36}, {36, 28, 28}, {28, 34, 28}}},
    {QPalette::Base,
     QPalette::Disabled,
     Cell::Colour,
     {{224, 224, 224}, {80, 80, 80}, {55, 55, 55}, {33, 35, 45}, {45, 35, 35}, {35, 40, 35}}},
    {QPalette::Window,
     QPalette::Active,
     Cell::Colour,
     {{240, 240, 240}, {64, 64, 64}, {45, 45, 45}, {33, 35, 40}, {40, 35, 35}, {35, 37, 35}}},
    {QPalette::Window,
     QPalette::Inactive,
     Cell::Colour,
     {{224, 224, 224}, {64, 64, 64}, {50, 50, 45}, {33, 35, 40}, {40, 35, 35}, {35, 37, 35}}},
    {QPalette::Window,
     QPalette::Disabled,
     Cell::Colour,
     {{204, 204, 204}, {64, 64, 64}, {45, 45, 45}, {33, 35, 40}, {40, 35, 35}, {35, 37, 35}}},
    {QPalette::WindowText,
     QPalette::Active,
     Cell::Colour,
     {{32, 32, 32}, {216, 216, 216}, {216, 216, 216}, {208, 210, 216}, {216, 210, 210}, {210, 212, 210}}},
    {QPalette::WindowText,
     QPalette::Inactive,
     Cell::Colour,
     {{64, 64, 64}, {192, 192, 192}, {192, 192, 192}, {183, 185, 192}, {192, 185, 185}, {185, 192, 185}}},
    {QPalette::WindowText,
     QPalette::Disabled,
     Cell::Colour,
     {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {118, 120, 128}, {128, 120, 120}, {120, 128, 120}}},
    {QPalette::Text,
     QPalette::Active,
     Cell::Colour,
     {{32, 32, 32}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}}},
    {QPalette::Text,
     QPalette::Inactive,
     Cell::Colour,
     {{64, 64, 64}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}}},
    {QPalette::Text,
     QPalette::Disabled,
     Cell::Colour,
     {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}}},
    {QPalette::Button,
     QPalette::Active,
     Cell::Colour,
     {{224, 224, 224}, {80, 80, 80}, {80, 80, 80}, {48, 50, 55}, {55, 50, 50}, {50, 53, 50}}},
    {QPalette::Button,
     QPalette::Inactive,
     Cell::Colour,
     {{240, 240, 240}, {64, 64, 64}, {64, 64, 64}, {42, 45, 50}, {50, 45, 45}, {45, 47, 45}}},
    {QPalette::Button,
     QPalette::Disabled,
     Cell::Colour,
     {{240, 240, 240}, {72, 72, 72}, {72, 72, 72}, {48, 50, 60}, {60, 50, 50}, {57, 60, 57}}},
    {QPalette::ButtonText,
     QPalette::Active,
     Cell::Colour,
     {{48, 48, 48}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}}},
    {QPalette::ButtonText,
     QPalette::Inactive,
     Cell::Colour,
     {{64, 64, 64}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}, {216, 216, 216}}},
    {QPalette::ButtonText,
     QPalette::Disabled,
     Cell::Colour,
     {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}}},
    {QPalette::Shadow,
     QPalette::Active,
     Cell::Colour,
     {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {125, 128, 130}, {130, 128, 128}, {128, 130, 128}}},
    {QPalette::Shadow,
     QPalette::Inactive,
     Cell::Colour,
     {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {125, 128, 130}, {130, 128, 128}, {128, 130, 128}}},
    {QPalette::Shadow,
     QPalette::Disabled,
     Cell::Colour,
     {{176, 176, 176}, {80, 80, 80}, {80, 80, 80}, {78, 80, 85}, {85, 80, 80}, {80, 85, 80}}},
    {QPalette::Light, kAllGroups, Cell::ActiveWindow, {kNone, kNone, kNone, kNone, kNone, kNone}},
    {QPalette::AlternateBase,
     kAllGroups,
     Cell::Colour,
     {{0, 0, 0}, {80, 80, 80}, {80, 80, 80}, {80, 80, 80}, {80, 80, 80}, {80, 80, 80}}},
    {QPalette::Highlight,
     kAllGroups,
     Cell::Colour,
     {{51, 153, 255}, {51, 153, 255}, {51, 153, 255}, {51, 153, 255}, {51, 153, 255}, {51, 153, 255}}},
    {QPalette::HighlightedText,
     kAllGroups,
     Cell::Colour,
     {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    {QPalette::BrightText,
     kAllGroups,
     Cell::Colour,
     {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    {QPalette::Link,
     kAllGroups,
     Cell::Colour,
     {{31, 91, 192}, {51, 153, 255}, {51, 153, 255}, {51, 153, 255}, {51, 153, 255}, {51, 153, 255}}},
    {QPalette::ToolTipBase,
     kAllGroups,
     Cell::Colour,
     {{248, 248, 248}, {224, 224, 224}, {212, 212, 212}, {220, 220, 240}, {240, 220, 220}, {220, 240, 220}}},
    {QPalette::ToolTipText,
     kAllGroups,
     Cell::Colour,
     {{72, 72, 72}, {72, 72, 72}, {64, 64, 64}, {64, 64, 64}, {64, 64, 64}, {64, 64, 64}}},
};

// Light keeps the AlternateBase of the palette it replaces.
bool keptCell(const PaletteRow& row, Column column) { return row.role == QPalette::AlternateBase && column == Light; }

// The view background of each column (the background presets' values).
const float kBackground[kColumns][3] = {
    {1.0f, 1.0f, 1.0f},   {0.2f, 0.2f, 0.2f},   {0.1f, 0.1f, 0.1f},
    {0.04f, 0.07f, 0.1f}, {0.1f, 0.07f, 0.07f}, {0.07f, 0.1f, 0.07f},
};

// Works on its own copy, so the caller's palette stays as it was. Roles that the table leaves out,
// such as LinkVisited, keep what the given palette had. For Gun Metal, column 2, the active Window
// brush becomes (45, 45, 45).
QPalette themedPalette(QPalette palette, Column column)
{
    // The rows must run in table order, because the Light row reads back the active Window colour
    // that an earlier row has set. Placed before that row, it would pick up the colour of the
    // previous theme.
    for (const PaletteRow& row : kPalette) {
        if (keptCell(row, column))
            continue;
        QBrush brush;
        if (row.kind == Cell::ActiveWindow) {
            brush = QBrush(palette.color(QPalette::Active, QPalette::Window));
        } else {
            const Rgb& c = row.colour[column];
            brush = QBrush(QColor(c.r, c.g, c.b));
        }
        // setBrush without a group writes the brush to the active, inactive and disabled groups at
        // once.
        if (row.group == kAllGroups)
            palette.setBrush(row.role, brush);
        else
            palette.setBrush(QPalette::ColorGroup(row.group), row.role, brush);
    }
    return palette;
}

}  // namespace

// Shared body of the six theme slots. The theme must be 1 to 6, as it indexes kColumnOfTheme
// without a check. The order is: uncheck the old theme's action, build and install the new
// palette, then set the view background if applyThemeBackground allows it.
void Quorvane::applyColorTheme(std::uint8_t theme, bool on)
{
    // The toggled signal also reports an action being unchecked, and that half of a theme change
    // has nothing to apply.
    if (!on)
        return;
    // Choosing the current theme again changes nothing, except for Dark,
    // which applies its palette and background again.
    if (colorTheme == theme && theme != 2)
        return;
    // Must come before colorTheme is overwritten, as it needs the old number. Unchecking makes the
    // old action emit toggled(false), which enters this function again and leaves at the first
    // test.
    if (colorTheme != theme)
        selectColorThemeAction(colorTheme, false);
    colorTheme = theme;
    const Column column = kColumnOfTheme[theme];
    // The base is the palette in force now, so the AlternateBase that Light keeps is the one left
    // by the previous theme, (80, 80, 80) after Dark.
    themePalette = themedPalette(QApplication::palette(), column);
    QApplication::setPalette(themePalette);
    if (applyThemeBackground) {
        // Written straight into the controller's colour, so a background picked by hand is
        // replaced by the theme's.
        float* c = document->controller.backgroundColor;
        for (int i = 0; i < 3; ++i)
            c[i] = kBackground[column][i];
        updateMeshView();
    }
}

// These slots pass the stored theme number, not the palette column.
void Quorvane::setColorThemeLight(bool on) { applyColorTheme(1, on); }
void Quorvane::setColorThemeDark(bool on) { applyColorTheme(2, on); }
void Quorvane::setColorThemeDarkNavy(bool on) { applyColorTheme(3, on); }
void Quorvane::setColorThemeDarkRed(bool on) { applyColorTheme(4, on); }
void Quorvane::setColorThemeDarkGreen(bool on) { applyColorTheme(5, on); }
void Quorvane::setColorThemeGunMetal(bool on) { applyColorTheme(6, on); }

// Sets the check mark only; the palette follows through the toggled signal, and only if the state
// really changes. Numbers outside 1 to 6 are ignored, which also keeps the null entry at index 0
// from being used.
void Quorvane::selectColorThemeAction(int theme, bool on)
{
    QAction* const actions[7] = {nullptr,
                                 ui.actionColorThemeLight,
                                 ui.actionColorThemeDark,
                                 ui.actionColorThemeDarkNavy,
                                 ui.actionColorThemeDarkRed,
                                 ui.actionColorThemeDarkGreen,
                                 ui.actionColorThemeGunMetal};
    if (theme >= 1 && theme <= 6)
        actions[theme]->setChecked(on);
}

// Restores the stored theme by checking its action, so the theme slots must already be connected
// for the palette to change.
void Quorvane::setColorTheme()
{
    // Only the low byte is used. 0 selects Dark, 1 to 6 stand for themselves and anything larger
    // becomes 6: 9 gives Gun Metal, while 256, whose low byte is 0, gives Dark.
    const int stored = readSetting(QSettings(), WindowKey::ColorTheme).toInt() & 0xFF;
    int theme = 2;
    if (stored != 0)
        theme = stored < 7 ? stored : 6;
    else
        // The first start also shows the Dark theme's background.
        applyThemeBackground = true;
    selectColorThemeAction(theme, true);
    // Set after the check above, so with a stored theme that check still uses the value
    // applyThemeBackground had on entry; later theme choices replace the background too.
    applyThemeBackground = true;
}
