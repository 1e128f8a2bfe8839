// The program's options record: loaded once from the settings store by the
// main window's constructor, changed in memory by the preferences pages, the
// history panel and the settings commands, and saved once when the window
// closes.
//
// The same load and save also fill the option records of the OBJ, PLY, STL
// and FBX writers and of the OBJ reader (formats/, exchange/), which live with
// those formats for the whole run. Every value is clamped to its range when it is loaded; a
// stored "formatVersion" other than kFormatVersion throws every value read
// into this record away and puts the defaults in their place (the format
// records keep what was read).
//
// Each stored option is described once, in the table of Options.cpp (its
// group and key, what it is stored as, its range and the field it binds; its
// default is that field of a default-constructed record), which
// setDefaults(), load() and save() walk.
//
// Settings (groups nested with '/'; QSettings with the organisation and
// application names the main window sets):
//   simplification/        unitError pixelError viewport errorType type
//   options/joining/       the five JoinThresholds keys
//   options/postImport/    the five keys again, simplifyMaxTriangles,
//                          applyPostImport joinVertices joinNormals joinUVs simplify
//   options/export/        vCacheOptimize vCacheForTriStrips saveSuffix
//   options/exportOBJ/ exportPLY/ exportSTL/ exportFBX/ importOBJ/   format records
//   options/display/       colours (packed RGB + 255 << 24), sizes, iconSize
//   options/Units/         working import askOnImport assignOnImport
//   options/               doublePrecision formatVersion
//   notifications/         dontRemindConvertForTexture
// "RecentFileList", "LastOpenDir", "OpenFileFilter", the groups "view" and
// "updater" and the key options/mouse belong to the main window, the mouse
// page and the updater, and are not touched here.
#pragma once

#include <QString>

#include <cstdint>

#include "document/UpdaterOptions.h"
#include "session/FaceColour.h"
#include "session/JoinThresholds.h"

class MouseMapping;
class QSettings;

// What the 3D view is drawn with. (The range of each stored field is its
// row of the table in Options.cpp: storedOptionRange().)
struct DisplayOptions {
    // Red, green, blue.
    std::uint8_t vertexColor[3] = {115, 76, 50};
    std::uint8_t edgeColor[3] = {64, 64, 64};
    std::uint8_t faceColor[3] = {kDefaultFaceColour[0], kDefaultFaceColour[1], kDefaultFaceColour[2]};
    std::uint8_t backColor[3] = {80, 255, 192};
    std::uint8_t selectionColor[3] = {0, 170, 255};
    std::int32_t vertexSize = 3;  // pixels
    std::int32_t edgeWidth = 1;   // pixels
    std::int32_t selectionWidth = 1;
    // Millions of faces above which the view draws the light (fast) way and
    // an import switches flat shading on (liteFaceCount() in faces).
    float megaTriToLiteViz = 2.5f;
    std::uint8_t boundaryWidth = 2;
    // Frames per second below which navigation switches to the fast view.
    std::uint8_t fpsToFast = 15;
    // Toolbar icon size step: 0 small, 1 medium, 2 large.
    std::uint8_t iconSize = 1;

    // megaTriToLiteViz in faces (the product truncated).
    std::uint64_t liteFaceCount() const;

    bool operator==(const DisplayOptions&) const = default;
};

// Unit codes 1 (microns) to 8 (yards) of the unit table.
struct UnitsOptions {
    std::int32_t working = 2;
    std::int32_t import = 2;
    bool assignOnImport = false;
    bool askOnImport = false;

    bool operator==(const UnitsOptions&) const = default;
};

// UpdaterOptions (document/UpdaterOptions.h) is read and written by the
// updater itself (group "updater"); only the defaults come from here.

// The history panel's block (group "simplification").
struct SimplificationOptions {
    float pixelError = 1.0f;  // pixels
    float unitError = 0.1f;   // in the unit errorType names
    std::int32_t type = 0;
    std::int32_t errorType = 2;
    std::int32_t viewport = 480;

    bool operator==(const SimplificationOptions&) const = default;
};

struct Options {
    // The version the stored options must carry to be kept.
    static constexpr int kFormatVersion = 25;
    // Upper bound of "simplifyMaxTriangles".
    static constexpr std::uint32_t kMaxSimplifyTriangles = 10000000;

    // Thresholds of the Tools menu's join commands.
    JoinThresholds joining;
    // Thresholds of the joins run after every import.
    JoinThresholds postImport;
    bool applyPostImport = true;
    bool joinVertices = true;
    bool joinNormals = true;
    bool joinUVs = true;
    bool simplify = false;
    std::uint32_t simplifyMaxTriangles = 300000;
    // Appended to the model's base name in the save dialog's suggestion.
    QString saveSuffix = QStringLiteral("_Reduced");
    bool vCacheOptimize = false;
    bool vCacheForTriStrips = false;
    DisplayOptions display;
    UnitsOptions units;
    UpdaterOptions updater;
    bool dontRemindConvertForTexture = false;
    SimplificationOptions simplification;
    bool doublePrecision = false;
    // Set by load() when it put the defaults in place because of the format
    // version; not stored.
    bool optionsReset = false;
    // The 3D view's mouse mapping (options/mouse belongs to it); not owned,
    // null until the main window sets it.
    MouseMapping* mouseMapping = nullptr;

    // Field by field (the mouse mapping by address); the format records are
    // not part of the record.
    bool operator==(const Options&) const = default;

    // Every stored field to its default (the format records are left
    // alone); optionsReset and mouseMapping are kept.
    void setDefaults();
    // Reads this record and the format records from the settings store.
    void load();
    // Writes them; nothing is clamped.
    void save() const;
    // The group "simplification" alone (load() and save() call these first).
    void loadSimplification(QSettings& settings);
    void saveSimplification(QSettings& settings) const;
};

// The range a stored number is held within when it is loaded.
struct OptionRange {
    double low;
    double high;
};

// The range of the stored option group/key ("options/display",
// "megaTriToLiteViz"), as its row of the table gives it, for the pages that
// edit it. A key the table does not hold is a fault of the caller and ends
// the program.
OptionRange storedOptionRange(const char* group, const char* key);

// A colour as stored: red in the lowest byte, then green, blue, and 255 in
// the top byte.
std::uint32_t packColor(const std::uint8_t rgb[3]);
// The three low bytes of a stored colour (the top byte is ignored).
void unpackColor(std::uint32_t value, std::uint8_t rgb[3]);
