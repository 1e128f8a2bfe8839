#include "document/Options.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

#include "exchange/FbxFormats.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "formats/stl/StlWriter.h"

namespace {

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

float clampFloat(float v, float low, float high) { return std::min(std::max(v, low), high); }
int clampInt(int v, int low, int high) { return std::min(std::max(v, low), high); }

QString key(const char* name) { return QString::fromLatin1(name); }

void loadThresholds(const QSettings& settings, JoinThresholds& block, const JoinThresholds& defaults)
{
    block.joinVerticesThreshold =
        clampFloat(readFloat(settings, key("joinVerticesThreshold"), defaults.joinVerticesThreshold), 0.0f, 1.0f);
    block.dontJoinVerticesNormalsThreshold = clampFloat(
        readFloat(settings, key("dontJoinVerticesNormalsThreshold"), defaults.dontJoinVerticesNormalsThreshold),
        0.0f, 90.0f);
    block.joinNormalsThreshold =
        clampFloat(readFloat(settings, key("joinNormalsThreshold"), defaults.joinNormalsThreshold), 0.0f, 180.0f);
    block.joinUVsThreshold =
        clampFloat(readFloat(settings, key("joinUVsThreshold"), defaults.joinUVsThreshold), 0.0f, 0.01f);
    block.dontJoinVerticesWithCloseNormals = readBool(settings, key("dontJoinVerticesWithCloseNormals"),
                                                      defaults.dontJoinVerticesWithCloseNormals);
}

void saveThresholds(QSettings& settings, const JoinThresholds& block)
{
    settings.setValue(key("joinVerticesThreshold"), block.joinVerticesThreshold);
    settings.setValue(key("dontJoinVerticesNormalsThreshold"), block.dontJoinVerticesNormalsThreshold);
    settings.setValue(key("dontJoinVerticesWithCloseNormals"), block.dontJoinVerticesWithCloseNormals);
    settings.setValue(key("joinNormalsThreshold"), block.joinNormalsThreshold);
    settings.setValue(key("joinUVsThreshold"), block.joinUVsThreshold);
}

void loadColor(const QSettings& settings, const char* name, std::uint8_t rgb[3], const std::uint8_t defaults[3])
{
    unpackColor(readUnsigned(settings, key(name), packColor(defaults)), rgb);
}

// The format records: the OBJ, PLY, STL and FBX writers and the OBJ reader,
// with the records' own defaults.
void loadFormatRecords(QSettings& settings)
{
    ObjExportOptions& obj = objExportOptions();
    const ObjExportOptions objDefaults;
    settings.beginGroup(key("exportOBJ"));
    obj.saveUVs = readFlag(settings, key("saveUVs"), objDefaults.saveUVs);
    obj.saveNormals = readFlag(settings, key("saveNormals"), objDefaults.saveNormals);
    obj.saveNormalsIfOrg = readFlag(settings, key("saveNormalsIfOrg"), objDefaults.saveNormalsIfOrg);
    obj.saveNotConnectedVertices =
        readFlag(settings, key("saveNotConnectedVertices"), objDefaults.saveNotConnectedVertices);
    obj.duplicateVertexAttribs = readFlag(settings, key("duplicateVertexAttribs"), objDefaults.duplicateVertexAttribs);
    settings.endGroup();

    PlyExportOptions& ply = plyExportOptions();
    const PlyExportOptions plyDefaults;
    settings.beginGroup(key("exportPLY"));
    ply.saveNormals = readFlag(settings, key("saveNormals"), plyDefaults.saveNormals);
    ply.binary = readFlag(settings, key("binary"), plyDefaults.binary);
    ply.vertexIndexType =
        std::uint8_t(clampInt(readInt(settings, key("vertexIndexType"), plyDefaults.vertexIndexType), 0, 2));
    settings.endGroup();

    StlExportOptions& stl = *stlExportOptions();
    const StlExportOptions stlDefaults;
    settings.beginGroup(key("exportSTL"));
    stl.saveNormals = readFlag(settings, key("saveNormals"), stlDefaults.saveNormals);
    stl.binary = readFlag(settings, key("binary"), stlDefaults.binary);
    settings.endGroup();

    FbxExportOptions& fbx = fbxExportOptions();
    const FbxExportOptions fbxDefaults;
    settings.beginGroup(key("exportFBX"));
    fbx.binary = readFlag(settings, key("binary"), fbxDefaults.binary);
    settings.endGroup();

    ObjImportOptions& objImport = *objImportOptions();
    const ObjImportOptions objImportDefaults;
    settings.beginGroup(key("importOBJ"));
    objImport.buildHierarchy = readFlag(settings, key("buildHierarchy"), objImportDefaults.buildHierarchy);
    settings.endGroup();
}

void saveFormatRecords(QSettings& settings)
{
    const ObjExportOptions& obj = objExportOptions();
    settings.beginGroup(key("exportOBJ"));
    settings.setValue(key("saveUVs"), obj.saveUVs != 0);
    settings.setValue(key("saveNormals"), obj.saveNormals != 0);
    settings.setValue(key("saveNormalsIfOrg"), obj.saveNormalsIfOrg != 0);
    settings.setValue(key("saveNotConnectedVertices"), obj.saveNotConnectedVertices != 0);
    settings.setValue(key("duplicateVertexAttribs"), obj.duplicateVertexAttribs != 0);
    settings.endGroup();

    const PlyExportOptions& ply = plyExportOptions();
    settings.beginGroup(key("exportPLY"));
    settings.setValue(key("saveNormals"), ply.saveNormals != 0);
    settings.setValue(key("binary"), ply.binary != 0);
    settings.setValue(key("vertexIndexType"), int(ply.vertexIndexType));
    settings.endGroup();

    const StlExportOptions& stl = *stlExportOptions();
    settings.beginGroup(key("exportSTL"));
    settings.setValue(key("saveNormals"), stl.saveNormals != 0);
    settings.setValue(key("binary"), stl.binary != 0);
    settings.endGroup();

    settings.beginGroup(key("exportFBX"));
    settings.setValue(key("binary"), fbxExportOptions().binary != 0);
    settings.endGroup();

    settings.beginGroup(key("importOBJ"));
    settings.setValue(key("buildHierarchy"), objImportOptions()->buildHierarchy != 0);
    settings.endGroup();
}

}  // namespace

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
    const Options defaults;
    joining = defaults.joining;
    postImport = defaults.postImport;
    applyPostImport = defaults.applyPostImport;
    joinVertices = defaults.joinVertices;
    joinNormals = defaults.joinNormals;
    joinUVs = defaults.joinUVs;
    simplify = defaults.simplify;
    simplifyMaxTriangles = defaults.simplifyMaxTriangles;
    saveSuffix = defaults.saveSuffix;
    vCacheOptimize = defaults.vCacheOptimize;
    vCacheForTriStrips = defaults.vCacheForTriStrips;
    display = defaults.display;
    units = defaults.units;
    updater = defaults.updater;
    dontRemindConvertForTexture = defaults.dontRemindConvertForTexture;
    simplification = defaults.simplification;
    doublePrecision = defaults.doublePrecision;
}

void Options::loadSimplification(QSettings& settings)
{
    const SimplificationOptions defaults;
    settings.beginGroup(key("simplification"));
    simplification.unitError =
        std::min(std::max(readFloat(settings, key("unitError"), defaults.unitError), 0.0f), 1000000.0f);
    simplification.pixelError =
        std::min(std::max(readFloat(settings, key("pixelError"), defaults.pixelError), 0.0f), 40.0f);
    simplification.viewport = readInt(settings, key("viewport"), defaults.viewport);
    simplification.errorType = clampInt(readInt(settings, key("errorType"), defaults.errorType), 0, 8);
    simplification.type = clampInt(readInt(settings, key("type"), defaults.type), 0, 1);
    settings.endGroup();
}

void Options::saveSimplification(QSettings& settings) const
{
    settings.beginGroup(key("simplification"));
    settings.setValue(key("type"), simplification.type);
    settings.setValue(key("errorType"), simplification.errorType);
    settings.setValue(key("pixelError"), simplification.pixelError);
    settings.setValue(key("unitError"), simplification.unitError);
    settings.setValue(key("viewport"), simplification.viewport);
    settings.endGroup();
}

void Options::load()
{
    QSettings settings;
    loadSimplification(settings);
    const Options defaults;

    settings.beginGroup(key("options"));
    settings.beginGroup(key("joining"));
    loadThresholds(settings, joining, defaults.joining);
    settings.endGroup();

    settings.beginGroup(key("postImport"));
    loadThresholds(settings, postImport, defaults.postImport);
    simplifyMaxTriangles = std::min(readUnsigned(settings, key("simplifyMaxTriangles"), defaults.simplifyMaxTriangles),
                                    kMaxSimplifyTriangles);
    applyPostImport = readBool(settings, key("applyPostImport"), defaults.applyPostImport);
    joinVertices = readBool(settings, key("joinVertices"), defaults.joinVertices);
    joinNormals = readBool(settings, key("joinNormals"), defaults.joinNormals);
    joinUVs = readBool(settings, key("joinUVs"), defaults.joinUVs);
    simplify = readBool(settings, key("simplify"), defaults.simplify);
    settings.endGroup();

    settings.beginGroup(key("export"));
    vCacheOptimize = readBool(settings, key("vCacheOptimize"), defaults.vCacheOptimize);
    vCacheForTriStrips = readBool(settings, key("vCacheForTriStrips"), defaults.vCacheForTriStrips);
    saveSuffix = settings.value(key("saveSuffix"), defaults.saveSuffix).toString();
    settings.endGroup();

    loadFormatRecords(settings);

    const DisplayOptions& d = defaults.display;
    settings.beginGroup(key("display"));
    loadColor(settings, "vertexColor", display.vertexColor, d.vertexColor);
    loadColor(settings, "edgeColor", display.edgeColor, d.edgeColor);
    loadColor(settings, "faceColor", display.faceColor, d.faceColor);
    loadColor(settings, "backColor", display.backColor, d.backColor);
    loadColor(settings, "selectionColor", display.selectionColor, d.selectionColor);
    display.vertexSize = clampInt(readInt(settings, key("vertexSize"), d.vertexSize), 1, 9);
    display.edgeWidth = clampInt(readInt(settings, key("edgeWidth"), d.edgeWidth), 1, 9);
    display.boundaryWidth = std::uint8_t(clampInt(readInt(settings, key("boundaryWidth"), d.boundaryWidth), 1, 9));
    display.selectionWidth = clampInt(readInt(settings, key("selectionWidth"), d.selectionWidth), 1, 9);
    display.fpsToFast = std::uint8_t(clampInt(readInt(settings, key("fpsToFast"), d.fpsToFast), 1, 60));
    display.megaTriToLiteViz =
        clampFloat(readFloat(settings, key("megaTriToLiteViz"), d.megaTriToLiteViz), 0.1f, 999.9f);
    display.iconSize = std::uint8_t(clampInt(readInt(settings, key("iconSize"), d.iconSize), 0, 2));
    settings.endGroup();

    settings.beginGroup(key("Units"));
    units.working = clampInt(readInt(settings, key("working"), defaults.units.working), 1, 8);
    units.import = clampInt(readInt(settings, key("import"), defaults.units.import), 1, 8);
    units.askOnImport = readBool(settings, key("askOnImport"), false);
    units.assignOnImport = readBool(settings, key("assignOnImport"), false);
    settings.endGroup();

    doublePrecision = readBool(settings, key("doublePrecision"), doublePrecision);
    const int formatVersion = readInt(settings, key("formatVersion"), 0);
    settings.endGroup();  // options

    settings.beginGroup(key("notifications"));
    dontRemindConvertForTexture = readBool(settings, key("dontRemindConvertForTexture"), false);
    settings.endGroup();

    if (formatVersion != kFormatVersion) {
        optionsReset = true;
        setDefaults();
    }
}

void Options::save() const
{
    QSettings settings;
    saveSimplification(settings);

    settings.beginGroup(key("options"));
    settings.beginGroup(key("joining"));
    saveThresholds(settings, joining);
    settings.endGroup();

    settings.beginGroup(key("postImport"));
    saveThresholds(settings, postImport);
    settings.setValue(key("simplifyMaxTriangles"), simplifyMaxTriangles);
    settings.setValue(key("applyPostImport"), applyPostImport);
    settings.setValue(key("joinVertices"), joinVertices);
    settings.setValue(key("joinNormals"), joinNormals);
    settings.setValue(key("joinUVs"), joinUVs);
    settings.setValue(key("simplify"), simplify);
    settings.endGroup();

    settings.beginGroup(key("export"));
    settings.setValue(key("vCacheOptimize"), vCacheOptimize);
    settings.setValue(key("vCacheForTriStrips"), vCacheForTriStrips);
    settings.setValue(key("saveSuffix"), saveSuffix);
    settings.endGroup();

    saveFormatRecords(settings);

    settings.beginGroup(key("display"));
    settings.setValue(key("vertexColor"), packColor(display.vertexColor));
    settings.setValue(key("edgeColor"), packColor(display.edgeColor));
    settings.setValue(key("faceColor"), packColor(display.faceColor));
    settings.setValue(key("backColor"), packColor(display.backColor));
    settings.setValue(key("selectionColor"), packColor(display.selectionColor));
    settings.setValue(key("vertexSize"), display.vertexSize);
    settings.setValue(key("edgeWidth"), display.edgeWidth);
    settings.setValue(key("boundaryWidth"), int(display.boundaryWidth));
    settings.setValue(key("selectionWidth"), display.selectionWidth);
    settings.setValue(key("fpsToFast"), int(display.fpsToFast));
    settings.setValue(key("megaTriToLiteViz"), display.megaTriToLiteViz);
    settings.setValue(key("iconSize"), int(display.iconSize));
    settings.endGroup();

    settings.beginGroup(key("Units"));
    settings.setValue(key("working"), units.working);
    settings.setValue(key("import"), units.import);
    settings.setValue(key("askOnImport"), units.askOnImport);
    settings.setValue(key("assignOnImport"), units.assignOnImport);
    settings.endGroup();

    settings.setValue(key("doublePrecision"), doublePrecision);
    settings.setValue(key("formatVersion"), kFormatVersion);
    settings.endGroup();  // options

    settings.beginGroup(key("notifications"));
    settings.setValue(key("dontRemindConvertForTexture"), dontRemindConvertForTexture);
    settings.endGroup();
}
