// The options record against the settings store: defaults on a first start,
// clamps on load, the format-version reset, and a save read back through
// QSettings.
#include "document/Options.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QVariant>

#include <functional>
#include <limits>

#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "formats/stl/StlWriter.h"
#include "tests/support/GuiTestSupport.h"

namespace {

// Checks fields of the options record by value after a load, and the stored values by type after a
// save. The fixture starts each test with an empty store and default format records, which live
// outside the record and are shared by the whole process. Most tests store a few keys, load a
// fresh record and look at both its fields and its reset flag, since a load that resets can give
// the same values as one that reads them. The later tests go the other way, from a changed or
// default record into the store.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useProgramSettingsStore();
        QSettings().clear();
        ObjExportOptions::setDefaults(objExportOptions());
        PlyExportOptions::setDefaults(plyExportOptions());
        stlExportOptions()->setDefaults();
        ObjImportOptions::setDefaults(*objImportOptions());
    }
    // The same steps serve as cleanup, so that neither stored keys nor changed format records
    // reach the next test.
    void TearDown() override { SetUp(); }

    // Stores values of the current format version under options/<group>.
    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        // Written with each key, because a store without the current version makes load() reset
        // the record, and the value under test would be replaced by its default. The key is used
        // as given, so it has to be the full path; simplification/... works as well as
        // options/....
        settings.setValue(QStringLiteral("options/formatVersion"), Options::kFormatVersion);
        settings.setValue(key, value);
    }
};

TEST_F(OptionsTest, FirstStartTakesTheDefaultsAndFlagsTheReset)
{
    // The store is empty, so there is no format version to match, and load() handles that like a
    // store of another version.
    Options options;
    options.load();
    EXPECT_TRUE(options.optionsReset);
    EXPECT_FLOAT_EQ(options.joining.joinVerticesThreshold, 0.0001f);
    EXPECT_FLOAT_EQ(options.postImport.dontJoinVerticesNormalsThreshold, 30.0f);
    EXPECT_TRUE(options.applyPostImport);
    EXPECT_EQ(options.simplifyMaxTriangles, 300000u);
    EXPECT_EQ(options.saveSuffix, QStringLiteral("_Reduced"));
    EXPECT_EQ(options.display.vertexSize, 3);
    EXPECT_EQ(options.display.fpsToFast, 15);
    EXPECT_FLOAT_EQ(options.display.megaTriToLiteViz, 2.5f);
    EXPECT_EQ(options.units.working, 2);
    EXPECT_EQ(options.simplification.viewport, 480);
    EXPECT_EQ(options.simplification.errorType, 2);
    EXPECT_FALSE(options.doublePrecision);
    EXPECT_EQ(options.mouseMapping, nullptr);
}

TEST_F(OptionsTest, ValuesAreClampedWhenLoaded)
{
    // One row stores one value and reads one field. The reader widens its field to double, which
    // holds each float and 32-bit integer exactly, so fields of different types fit in one table.
    struct Case {
        const char* key;
        // A variant, so that a row can store an int, a double or a text and cover the conversion
        // from each.
        QVariant stored;
        std::function<double(const Options&)> read;
        // For a float field this is the widened float: double(0.01f) is 0.009999999776482582, too
        // far from 0.01 for EXPECT_DOUBLE_EQ.
        double expected;
    };
    // Values beyond a range normally go to its nearer end: fpsToFast turns 0 into 1 and 120 into
    // 60. The triangle limit differs, as both -5 and 20000000 give 10000000.
    const Case cases[] = {
        {"options/display/fpsToFast", 0, [](const Options& o) { return double(o.display.fpsToFast); }, 1},
        {"options/display/fpsToFast", 120, [](const Options& o) { return double(o.display.fpsToFast); }, 60},
        {"options/joining/joinUVsThreshold", 0.5, [](const Options& o) { return double(o.joining.joinUVsThreshold); },
         double(0.01f)},
        {"options/joining/joinUVsThreshold", -1, [](const Options& o) { return double(o.joining.joinUVsThreshold); },
         0},
        {"options/postImport/simplifyMaxTriangles", -5, [](const Options& o) { return double(o.simplifyMaxTriangles); },
         10000000},
        {"options/postImport/simplifyMaxTriangles", 20000000,
         [](const Options& o) { return double(o.simplifyMaxTriangles); }, 10000000},
        {"options/display/megaTriToLiteViz", 0, [](const Options& o) { return double(o.display.megaTriToLiteViz); },
         double(0.1f)},
        {"options/display/iconSize", 7, [](const Options& o) { return double(o.display.iconSize); }, 2},
        {"options/display/vertexSize", -3, [](const Options& o) { return double(o.display.vertexSize); }, 1},
        {"options/Units/working", 12, [](const Options& o) { return double(o.units.working); }, 8},
        {"options/postImport/joinNormalsThreshold", 500,
         [](const Options& o) { return double(o.postImport.joinNormalsThreshold); }, 180},
        {"simplification/pixelError", 99, [](const Options& o) { return double(o.simplification.pixelError); }, 40},
        {"simplification/type", 5, [](const Options& o) { return double(o.simplification.type); }, 1},
        // A value that is no number reads as 0, which the range then adjusts.
        {"options/display/edgeWidth", QStringLiteral("wide"),
         [](const Options& o) { return double(o.display.edgeWidth); }, 1},
        // NaN and the infinities (a damaged store) take the key's default,
        // never a clamp's end.
        {"options/display/megaTriToLiteViz", QStringLiteral("nan"),
         [](const Options& o) { return double(o.display.megaTriToLiteViz); }, double(2.5f)},
        {"options/display/megaTriToLiteViz", QStringLiteral("inf"),
         [](const Options& o) { return double(o.display.megaTriToLiteViz); }, double(2.5f)},
        {"options/display/megaTriToLiteViz", std::numeric_limits<double>::quiet_NaN(),
         [](const Options& o) { return double(o.display.megaTriToLiteViz); }, double(2.5f)},
        {"simplification/unitError", QStringLiteral("-inf"),
         [](const Options& o) { return double(o.simplification.unitError); }, double(0.1f)},
        {"simplification/pixelError", QStringLiteral("nan"),
         [](const Options& o) { return double(o.simplification.pixelError); }, 1},
        {"options/joining/joinVerticesThreshold", QStringLiteral("1e999"),
         [](const Options& o) { return double(o.joining.joinVerticesThreshold); }, double(0.0001f)},
        {"options/postImport/dontJoinVerticesNormalsThreshold", QStringLiteral("-nan"),
         [](const Options& o) { return double(o.postImport.dontJoinVerticesNormalsThreshold); }, 30},
        {"options/joining/joinNormalsThreshold", QStringLiteral("inf"),
         [](const Options& o) { return double(o.joining.joinNormalsThreshold); }, 45},
        {"options/postImport/joinUVsThreshold", QStringLiteral("nan"),
         [](const Options& o) { return double(o.postImport.joinUVsThreshold); }, double(0.0001f)},
    };
    for (const Case& c : cases) {
        // Removes the key of the row before, so that each row is judged with only its own value
        // stored.
        QSettings().clear();
        store(QString::fromLatin1(c.key), c.stored);
        Options options;
        options.load();
        // Needed for the rows that expect a default: a reset would give the same number, 2.5 for
        // megaTriToLiteViz, without the damaged value ever being read.
        EXPECT_FALSE(options.optionsReset) << c.key;
        EXPECT_DOUBLE_EQ(c.read(options), c.expected) << c.key << " stored as " << c.stored.toString().toStdString();
    }
}

TEST_F(OptionsTest, AnotherFormatVersionResetsTheRecordButNotTheFormatRecords)
{
    {
        QSettings settings;
        // One below the current 25. The values that follow are valid, so the version alone is the
        // reason to drop them.
        settings.setValue(QStringLiteral("options/formatVersion"), 24);
        settings.setValue(QStringLiteral("options/display/vertexSize"), 7);
        settings.setValue(QStringLiteral("options/doublePrecision"), true);
        // Both format values are the opposite of the defaults set in SetUp(), so a zero afterwards
        // shows that load() read them despite the version.
        settings.setValue(QStringLiteral("options/exportOBJ/saveUVs"), false);
        settings.setValue(QStringLiteral("options/exportPLY/binary"), false);
    }
    Options options;
    options.load();
    EXPECT_TRUE(options.optionsReset);
    EXPECT_EQ(options.display.vertexSize, 3);
    EXPECT_FALSE(options.doublePrecision);
    EXPECT_EQ(objExportOptions().saveUVs, 0) << "the OBJ writer keeps what was read";
    EXPECT_EQ(plyExportOptions().binary, 0);
}

TEST_F(OptionsTest, SavedOptionsReadBackTheSame)
{
    Options options;
    // The fractions used here, 0.25, 12.5 and 2.5, are exact in binary and pass through the store
    // without rounding.
    options.joining.joinVerticesThreshold = 0.25f;
    options.postImport.dontJoinVerticesWithCloseNormals = false;
    options.applyPostImport = false;
    options.simplifyMaxTriangles = 1234567;
    options.saveSuffix = QStringLiteral("_Low");
    options.vCacheOptimize = true;
    // Three different bytes, so that a swapped channel shows. The lowest byte is channel 0 and the
    // top byte is 255, which packs 1, 2, 3 into 0xFF030201.
    options.display.backColor[0] = 1;
    options.display.backColor[1] = 2;
    options.display.backColor[2] = 3;
    options.display.megaTriToLiteViz = 12.5f;
    options.display.iconSize = 2;
    options.units.import = 5;
    options.units.askOnImport = true;
    options.simplification.unitError = 2.5f;
    options.doublePrecision = true;
    options.dontRemindConvertForTexture = true;
    // These are no members of the record; they are changed through their accessors, and save()
    // must pick them up from there.
    stlExportOptions()->binary = 0;
    plyExportOptions().vertexIndexType = 2;
    objImportOptions()->buildHierarchy = 0;
    options.save();

    // Read back through QSettings: types and packed colours as stored.
    QSettings settings;
    // A literal, so that the number on disk is checked independently of the constant.
    EXPECT_EQ(settings.value(QStringLiteral("options/formatVersion")).toInt(), 25);
    EXPECT_EQ(settings.value(QStringLiteral("options/display/backColor")).toUInt(), 0xFF030201u);
    EXPECT_EQ(settings.value(QStringLiteral("options/export/saveSuffix")).toString(), QStringLiteral("_Low"));
    EXPECT_FLOAT_EQ(settings.value(QStringLiteral("options/joining/joinVerticesThreshold")).toFloat(), 0.25f);
    EXPECT_FALSE(settings.value(QStringLiteral("options/exportSTL/binary")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("options/exportPLY/vertexIndexType")).toInt(), 2);

    // The import record still holds the 0 set above. Put back to its default first, it can be 0 at
    // the end only if load() read it from the store.
    ObjImportOptions::setDefaults(*objImportOptions());
    // A new record starts from the defaults, so each changed value found in it has come from the
    // store.
    Options loaded;
    loaded.load();
    EXPECT_FALSE(loaded.optionsReset);
    EXPECT_FLOAT_EQ(loaded.joining.joinVerticesThreshold, 0.25f);
    EXPECT_FALSE(loaded.postImport.dontJoinVerticesWithCloseNormals);
    EXPECT_FALSE(loaded.applyPostImport);
    EXPECT_EQ(loaded.simplifyMaxTriangles, 1234567u);
    EXPECT_EQ(loaded.saveSuffix, QStringLiteral("_Low"));
    EXPECT_TRUE(loaded.vCacheOptimize);
    EXPECT_EQ(loaded.display.backColor[0], 1);
    EXPECT_EQ(loaded.display.backColor[2], 3);
    EXPECT_FLOAT_EQ(loaded.display.megaTriToLiteViz, 12.5f);
    EXPECT_EQ(loaded.display.iconSize, 2);
    EXPECT_EQ(loaded.units.import, 5);
    EXPECT_TRUE(loaded.units.askOnImport);
    EXPECT_FLOAT_EQ(loaded.simplification.unitError, 2.5f);
    EXPECT_TRUE(loaded.doublePrecision);
    EXPECT_TRUE(loaded.dontRemindConvertForTexture);
    EXPECT_EQ(objImportOptions()->buildHierarchy, 0);
}

TEST_F(OptionsTest, DefaultBackColourIsStoredPacked)
{
    // The record is a temporary with nothing changed; what stays in the store is its default
    // colours.
    Options().save();
    // Bytes from the lowest: 80, 255, 192, 255.
    EXPECT_EQ(QSettings().value(QStringLiteral("options/display/backColor")).toUInt(), 0xFFC0FF50u);
    // Room for three channels only: the top byte, 0x12 here, is not handed out. The four bytes
    // differ, so a wrong order or shift would show.
    std::uint8_t rgb[3];
    unpackColor(0x12345678u, rgb);
    EXPECT_EQ(rgb[0], 0x78);
    EXPECT_EQ(rgb[1], 0x56);
    EXPECT_EQ(rgb[2], 0x34);
}

}  // namespace
