#include "document/Options.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include "exchange/FbxFormats.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "formats/stl/StlWriter.h"

namespace {

// ---- reading one stored value --------------------------------------------------------------------

// A stored number that is NaN or an infinity, or too large for a float (a
// damaged store): it is no value of any key, which then takes its default.
// The test comes before any conversion to an integer, which would be
// undefined for it.
bool isNonFiniteNumber(const QVariant& value)
{
    QString text = value.toString().trimmed().toLower();
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    if (text == QLatin1String("nan") || text == QLatin1String("inf") || text == QLatin1String("infinity"))
        return true;
    // An overflowing text converts to an infinity (and reports failure).
    const double number = value.toDouble();
    return !(std::fabs(number) <= double(std::numeric_limits<float>::max()));
}

bool isFloatingPoint(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// A finite floating-point number rounded to an integer as QVariant rounds,
// held within [low, high], where QVariant's own conversion is undefined.
qlonglong roundedWithin(double number, qlonglong low, qlonglong high)
{
    const double rounded = std::round(number);
    if (rounded <= double(low))
        return low;
    if (rounded >= double(high))
        return high;
    return qlonglong(rounded);
}

// A stored value that cannot be converted reads as 0 (false, empty), which
// the key's range then adjusts.
float readFloat(const QSettings& settings, const QString& key, float fallback)
{
    const QVariant value = settings.value(key, fallback);
    return isNonFiniteNumber(value) ? fallback : value.toFloat();
}

int readInt(const QSettings& settings, const QString& key, int fallback)
{
    const QVariant value = settings.value(key, fallback);
    if (isNonFiniteNumber(value))
        return fallback;
    if (isFloatingPoint(value))
        return int(roundedWithin(value.toDouble(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return value.toInt();
}

bool readBool(const QSettings& settings, const QString& key, bool fallback)
{
    return settings.value(key, fallback).toBool();
}

std::uint8_t readFlag(const QSettings& settings, const QString& key, std::uint8_t fallback)
{
    return settings.value(key, fallback != 0).toBool() ? 1 : 0;
}

// An unsigned 32-bit value. A negative stored number is taken as its
// two's-complement bit pattern, so it compares as a large value (an INI store
// keeps numbers as text, which QVariant would refuse to read as unsigned).
std::uint32_t readUnsigned(const QSettings& settings, const QString& key, std::uint32_t fallback)
{
    bool ok = false;
    const QVariant stored = settings.value(key, qulonglong(fallback));
    if (isNonFiniteNumber(stored))
        return fallback;
    if (isFloatingPoint(stored))
        return std::uint32_t(roundedWithin(stored.toDouble(), std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::uint32_t>::max()));
    const qlonglong value = stored.toLongLong(&ok);
    return ok ? std::uint32_t(value) : 0u;
}

// ---- the stored options --------------------------------------------------------------------------

// Where the stored options live: the options record and the format records
// of the OBJ, PLY, STL and FBX writers and of the OBJ reader.
struct Records {
    Options& options;
    ObjExportOptions& objExport;
    PlyExportOptions& plyExport;
    StlExportOptions& stlExport;
    FbxExportOptions& fbxExport;
    ObjImportOptions& objImport;
};

// Which of the load and save entry points an option belongs to: the
// "simplification" group, which loadSimplification() and
// saveSimplification() read and write alone; the rest of the options
// record; the format records, which setDefaults() and the format-version
// reset leave alone.
enum class Block { Simplification, Record, FormatRecords };

// What a stored option's field is and how it is stored.
enum class Kind {
    Float,     // float, written as float, held within [low, high]
    Int,       // 32-bit int, written as int, held within [low, high]
    Byte,      // 8-bit number, read and written as int, held within [low, high]
    Unsigned,  // unsigned 32-bit, written as uint, at most high
    Bool,      // bool
    Flag,      // 8-bit 0 or 1, written as bool
    Colour,    // three 8-bit components, red, green, blue, written packed as uint
    String,    // QString
};

// The field an option binds: the pointer the option's kind names (a colour
// by its first component).
using Field = std::variant<float*, std::int32_t*, std::uint32_t*, std::uint8_t*, bool*, QString*>;

constexpr OptionRange within(double low, double high) { return {low, high}; }

// For keys that are not numbers, or numbers that take any value of their
// type (every row that is clamped names its own range).
constexpr OptionRange kAny = within(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());

// One stored option: its settings group (nested with '/') and key, what it
// is, the range a loaded value is held within, and the field it binds in
// a set of records. Its default is that field in records of defaults.
struct StoredOption {
    Block block;
    const char* group;
    const char* key;
    Kind kind;
    OptionRange range;
    Field (*field)(Records& records);
};

// Every stored option, group by group as the options are saved.
const StoredOption kStoredOptions[] = {
    // The history panel's block.
    {Block::Simplification, "simplification", "type", Kind::Int, within(0, 1),
     [](Records& r) -> Field { return &r.options.simplification.type; }},
    {Block::Simplification, "simplification", "errorType", Kind::Int, within(0, 8),
     [](Records& r) -> Field { return &r.options.simplification.errorType; }},
    {Block::Simplification, "simplification", "pixelError", Kind::Float, within(0.0f, 40.0f),
     [](Records& r) -> Field { return &r.options.simplification.pixelError; }},
    {Block::Simplification, "simplification", "unitError", Kind::Float, within(0.0f, 1000000.0f),
     [](Records& r) -> Field { return &r.options.simplification.unitError; }},
    {Block::Simplification, "simplification", "viewport", Kind::Int, kAny,
     [](Records& r) -> Field { return &r.options.simplification.viewport; }},

    // The join commands' thresholds.
    {Block::Record, "options/joining", "joinVerticesThreshold", Kind::Float, within(0.0f, 1.0f),
     [](Records& r) -> Field { return &r.options.joining.joinVerticesThreshold; }},
    {Block::Record, "options/joining", "dontJoinVerticesNormalsThreshold", Kind::Float, within(0.0f, 90.0f),
     [](Records& r) -> Field { return &r.options.joining.dontJoinVerticesNormalsThreshold; }},
    {Block::Record, "options/joining", "dontJoinVerticesWithCloseNormals", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.joining.dontJoinVerticesWithCloseNormals; }},
    {Block::Record, "options/joining", "joinNormalsThreshold", Kind::Float, within(0.0f, 180.0f),
     [](Records& r) -> Field { return &r.options.joining.joinNormalsThreshold; }},
    {Block::Record, "options/joining", "joinUVsThreshold", Kind::Float, within(0.0f, 0.01f),
     [](Records& r) -> Field { return &r.options.joining.joinUVsThreshold; }},

    // The joins and the simplification run after every import.
    {Block::Record, "options/postImport", "joinVerticesThreshold", Kind::Float, within(0.0f, 1.0f),
     [](Records& r) -> Field { return &r.options.postImport.joinVerticesThreshold; }},
    {Block::Record, "options/postImport", "dontJoinVerticesNormalsThreshold", Kind::Float, within(0.0f, 90.0f),
     [](Records& r) -> Field { return &r.options.postImport.dontJoinVerticesNormalsThreshold; }},
    {Block::Record, "options/postImport", "dontJoinVerticesWithCloseNormals", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.postImport.dontJoinVerticesWithCloseNormals; }},
    {Block::Record, "options/postImport", "joinNormalsThreshold", Kind::Float, within(0.0f, 180.0f),
     [](Records& r) -> Field { return &r.options.postImport.joinNormalsThreshold; }},
    {Block::Record, "options/postImport", "joinUVsThreshold", Kind::Float, within(0.0f, 0.01f),
     [](Records& r) -> Field { return &r.options.postImport.joinUVsThreshold; }},
    {Block::Record, "options/postImport", "simplifyMaxTriangles", Kind::Unsigned,
     within(0, Options::kMaxSimplifyTriangles), [](Records& r) -> Field { return &r.options.simplifyMaxTriangles; }},
    {Block::Record, "options/postImport", "applyPostImport", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.applyPostImport; }},
    {Block::Record, "options/postImport", "joinVertices", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.joinVertices; }},
    {Block::Record, "options/postImport", "joinNormals", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.joinNormals; }},
    {Block::Record, "options/postImport", "joinUVs", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.joinUVs; }},
    {Block::Record, "options/postImport", "simplify", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.simplify; }},

    {Block::Record, "options/export", "vCacheOptimize", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.vCacheOptimize; }},
    {Block::Record, "options/export", "vCacheForTriStrips", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.vCacheForTriStrips; }},
    {Block::Record, "options/export", "saveSuffix", Kind::String, kAny,
     [](Records& r) -> Field { return &r.options.saveSuffix; }},

    // The format records.
    {Block::FormatRecords, "options/exportOBJ", "saveUVs", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.objExport.saveUVs; }},
    {Block::FormatRecords, "options/exportOBJ", "saveNormals", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.objExport.saveNormals; }},
    {Block::FormatRecords, "options/exportOBJ", "saveNormalsIfOrg", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.objExport.saveNormalsIfOrg; }},
    {Block::FormatRecords, "options/exportOBJ", "saveNotConnectedVertices", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.objExport.saveNotConnectedVertices; }},
    {Block::FormatRecords, "options/exportOBJ", "duplicateVertexAttribs", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.objExport.duplicateVertexAttribs; }},
    {Block::FormatRecords, "options/exportPLY", "saveNormals", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.plyExport.saveNormals; }},
    {Block::FormatRecords, "options/exportPLY", "binary", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.plyExport.binary; }},
    {Block::FormatRecords, "options/exportPLY", "vertexIndexType", Kind::Byte, within(0, 2),
     [](Records& r) -> Field { return &r.plyExport.vertexIndexType; }},
    {Block::FormatRecords, "options/exportSTL", "saveNormals", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.stlExport.saveNormals; }},
    {Block::FormatRecords, "options/exportSTL", "binary", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.stlExport.binary; }},
    {Block::FormatRecords, "options/exportFBX", "binary", Kind::Flag, kAny,
     [](Records& r) -> Field { return &r.fbxExport.binary; }},
    {Block::FormatRecords, "options/importOBJ", "buildHierarchy", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.objImport.buildHierarchy; }},

    // What the 3D view is drawn with.
    {Block::Record, "options/display", "vertexColor", Kind::Colour, kAny,
     [](Records& r) -> Field { return r.options.display.vertexColor; }},
    {Block::Record, "options/display", "edgeColor", Kind::Colour, kAny,
     [](Records& r) -> Field { return r.options.display.edgeColor; }},
    {Block::Record, "options/display", "faceColor", Kind::Colour, kAny,
     [](Records& r) -> Field { return r.options.display.faceColor; }},
    {Block::Record, "options/display", "backColor", Kind::Colour, kAny,
     [](Records& r) -> Field { return r.options.display.backColor; }},
    {Block::Record, "options/display", "selectionColor", Kind::Colour, kAny,
     [](Records& r) -> Field { return r.options.display.selectionColor; }},
    {Block::Record, "options/display", "vertexSize", Kind::Int, within(1, 9),
     [](Records& r) -> Field { return &r.options.display.vertexSize; }},
    {Block::Record, "options/display", "edgeWidth", Kind::Int, within(1, 9),
     [](Records& r) -> Field { return &r.options.display.edgeWidth; }},
    {Block::Record, "options/display", "boundaryWidth", Kind::Byte, within(1, 9),
     [](Records& r) -> Field { return &r.options.display.boundaryWidth; }},
    {Block::Record, "options/display", "selectionWidth", Kind::Int, within(1, 9),
     [](Records& r) -> Field { return &r.options.display.selectionWidth; }},
    {Block::Record, "options/display", "fpsToFast", Kind::Byte, within(1, 60),
     [](Records& r) -> Field { return &r.options.display.fpsToFast; }},
    {Block::Record, "options/display", "megaTriToLiteViz", Kind::Float, within(0.1f, 999.9f),
     [](Records& r) -> Field { return &r.options.display.megaTriToLiteViz; }},
    {Block::Record, "options/display", "iconSize", Kind::Byte, within(0, 2),
     [](Records& r) -> Field { return &r.options.display.iconSize; }},

    {Block::Record, "options/Units", "working", Kind::Int, within(1, 8),
     [](Records& r) -> Field { return &r.options.units.working; }},
    {Block::Record, "options/Units", "import", Kind::Int, within(1, 8),
     [](Records& r) -> Field { return &r.options.units.import; }},
    {Block::Record, "options/Units", "askOnImport", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.units.askOnImport; }},
    {Block::Record, "options/Units", "assignOnImport", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.units.assignOnImport; }},

    // Read with the record's own value as its default (load()).
    {Block::Record, "options", "doublePrecision", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.doublePrecision; }},

    {Block::Record, "notifications", "dontRemindConvertForTexture", Kind::Bool, kAny,
     [](Records& r) -> Field { return &r.options.dontRemindConvertForTexture; }},
};

// The version key, written with every save; a stored version other than
// Options::kFormatVersion resets the record.
const QString kFormatVersionKey = QStringLiteral("options/formatVersion");

QString keyOf(const StoredOption& option)
{
    return QString::fromLatin1(option.group) + QLatin1Char('/') + QString::fromLatin1(option.key);
}

// The option's field as the type its kind names. A row whose kind and
// field disagree throws std::bad_variant_access on its first load or save.
template <class T>
T& fieldOf(const StoredOption& option, Records& records)
{
    return *std::get<T*>(option.field(records));
}

// Records of defaults: a default-constructed record of each kind.
struct DefaultRecords {
    Options options;
    ObjExportOptions objExport;
    PlyExportOptions plyExport;
    StlExportOptions stlExport;
    FbxExportOptions fbxExport;
    ObjImportOptions objImport;

    Records records() { return {options, objExport, plyExport, stlExport, fbxExport, objImport}; }
};

// The format records of this run with the given options record.
Records liveRecords(Options& options)
{
    return {
        options, objExportOptions(), plyExportOptions(), *stlExportOptions(), fbxExportOptions(), *objImportOptions()};
}

// Reads the option's key (relative to the store's current group) into its
// field in `into`, the same field in `defaults` giving the default, and
// holds it within its range.
void loadOption(const QSettings& settings, const StoredOption& option, Records& into, Records& defaults)
{
    const QString key = keyOf(option);
    const OptionRange& range = option.range;
    switch (option.kind) {
    case Kind::Float: {
        const float value = readFloat(settings, key, fieldOf<float>(option, defaults));
        fieldOf<float>(option, into) = std::min(std::max(value, float(range.low)), float(range.high));
        break;
    }
    case Kind::Int: {
        const int value = readInt(settings, key, fieldOf<std::int32_t>(option, defaults));
        fieldOf<std::int32_t>(option, into) = std::min(std::max(value, int(range.low)), int(range.high));
        break;
    }
    case Kind::Byte: {
        const int value = readInt(settings, key, fieldOf<std::uint8_t>(option, defaults));
        fieldOf<std::uint8_t>(option, into) = std::uint8_t(std::min(std::max(value, int(range.low)), int(range.high)));
        break;
    }
    case Kind::Unsigned: {
        const std::uint32_t value = readUnsigned(settings, key, fieldOf<std::uint32_t>(option, defaults));
        fieldOf<std::uint32_t>(option, into) = std::min(value, std::uint32_t(range.high));
        break;
    }
    case Kind::Bool: fieldOf<bool>(option, into) = readBool(settings, key, fieldOf<bool>(option, defaults)); break;
    case Kind::Flag:
        fieldOf<std::uint8_t>(option, into) = readFlag(settings, key, fieldOf<std::uint8_t>(option, defaults));
        break;
    case Kind::Colour:
        unpackColor(readUnsigned(settings, key, packColor(&fieldOf<std::uint8_t>(option, defaults))),
                    &fieldOf<std::uint8_t>(option, into));
        break;
    case Kind::String:
        fieldOf<QString>(option, into) = settings.value(key, fieldOf<QString>(option, defaults)).toString();
        break;
    }
}

// Writes the option's field as its kind's type; nothing is clamped.
void saveOption(QSettings& settings, const StoredOption& option, Records& from)
{
    const QString key = keyOf(option);
    switch (option.kind) {
    case Kind::Float: settings.setValue(key, fieldOf<float>(option, from)); break;
    case Kind::Int: settings.setValue(key, fieldOf<std::int32_t>(option, from)); break;
    case Kind::Byte: settings.setValue(key, int(fieldOf<std::uint8_t>(option, from))); break;
    case Kind::Unsigned: settings.setValue(key, fieldOf<std::uint32_t>(option, from)); break;
    case Kind::Bool: settings.setValue(key, fieldOf<bool>(option, from)); break;
    case Kind::Flag: settings.setValue(key, fieldOf<std::uint8_t>(option, from) != 0); break;
    case Kind::Colour: settings.setValue(key, packColor(&fieldOf<std::uint8_t>(option, from))); break;
    case Kind::String: settings.setValue(key, fieldOf<QString>(option, from)); break;
    }
}

// Copies the option's field from one set of records to another.
void copyOption(const StoredOption& option, Records& into, Records& from)
{
    switch (option.kind) {
    case Kind::Float: fieldOf<float>(option, into) = fieldOf<float>(option, from); break;
    case Kind::Int: fieldOf<std::int32_t>(option, into) = fieldOf<std::int32_t>(option, from); break;
    case Kind::Unsigned: fieldOf<std::uint32_t>(option, into) = fieldOf<std::uint32_t>(option, from); break;
    case Kind::Bool: fieldOf<bool>(option, into) = fieldOf<bool>(option, from); break;
    case Kind::Byte:
    case Kind::Flag: fieldOf<std::uint8_t>(option, into) = fieldOf<std::uint8_t>(option, from); break;
    case Kind::Colour:
        std::copy_n(&fieldOf<std::uint8_t>(option, from), 3, &fieldOf<std::uint8_t>(option, into));
        break;
    case Kind::String: fieldOf<QString>(option, into) = fieldOf<QString>(option, from); break;
    }
}

}  // namespace

OptionRange storedOptionRange(const char* group, const char* key)
{
    for (const StoredOption& option : kStoredOptions)
        if (std::strcmp(option.group, group) == 0 && std::strcmp(option.key, key) == 0)
            return option.range;
    qFatal("no stored option %s/%s", group, key);
}

std::uint64_t DisplayOptions::liteFaceCount() const { return std::uint64_t(megaTriToLiteViz * 1000000.0f); }

std::uint32_t packColor(const std::uint8_t rgb[3])
{
    return std::uint32_t(rgb[0]) | std::uint32_t(rgb[1]) << 8 | std::uint32_t(rgb[2]) << 16 | 0xFF000000u;
}

void unpackColor(std::uint32_t value, std::uint8_t rgb[3])
{
    rgb[0] = std::uint8_t(value & 0xFF);
    rgb[1] = std::uint8_t((value >> 8) & 0xFF);
    rgb[2] = std::uint8_t((value >> 16) & 0xFF);
}

void Options::setDefaults()
{
    DefaultRecords defaults;
    Records from = defaults.records();
    Records into = liveRecords(*this);
    for (const StoredOption& option : kStoredOptions)
        if (option.block != Block::FormatRecords)
            copyOption(option, into, from);
    // Not stored here: the updater reads and writes its block itself.
    updater = defaults.options.updater;
}

void Options::loadSimplification(QSettings& settings)
{
    DefaultRecords defaults;
    Records from = defaults.records();
    Records into = liveRecords(*this);
    for (const StoredOption& option : kStoredOptions)
        if (option.block == Block::Simplification)
            loadOption(settings, option, into, from);
}

void Options::saveSimplification(QSettings& settings) const
{
    // Saving only reads the fields the table binds.
    Records from = liveRecords(const_cast<Options&>(*this));
    for (const StoredOption& option : kStoredOptions)
        if (option.block == Block::Simplification)
            saveOption(settings, option, from);
}

void Options::load()
{
    QSettings settings;
    loadSimplification(settings);

    DefaultRecords defaults;
    // A missing "doublePrecision" keeps the record's own value.
    defaults.options.doublePrecision = doublePrecision;
    Records from = defaults.records();
    Records into = liveRecords(*this);
    for (const StoredOption& option : kStoredOptions)
        if (option.block != Block::Simplification)
            loadOption(settings, option, into, from);

    if (readInt(settings, kFormatVersionKey, 0) != kFormatVersion) {
        optionsReset = true;
        setDefaults();
    }
}

void Options::save() const
{
    QSettings settings;
    saveSimplification(settings);
    // Saving only reads the fields the table binds.
    Records from = liveRecords(const_cast<Options&>(*this));
    for (const StoredOption& option : kStoredOptions)
        if (option.block != Block::Simplification)
            saveOption(settings, option, from);
    settings.setValue(kFormatVersionKey, kFormatVersion);
}
