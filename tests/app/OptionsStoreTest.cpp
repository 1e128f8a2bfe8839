// Every stored option against the settings store, key by key: the text each
// key is written as (an INI store keeps texts, so a bool, an int, an unsigned
// and a float each have their own: a float is written as the double it
// widens to), its default, its round trip, its range and what a damaged
// number reads as; and which keys setDefaults() and the format-version reset
// put back.
#include "document/Options.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

#include "exchange/FbxFormats.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "formats/stl/StlWriter.h"
#include "tests/support/GuiTestSupport.h"

namespace {

// Runs one table of settings keys through the options record and checks what reaches the disk,
// text against text. A test fills the store with one column of the table or leaves it nearly
// empty, loads a record, saves it again and compares the written file with another column. The
// per-format records sit outside the options object, in process-wide state that load and save also
// reach, so the fixture puts them back around each test. The last tests cover single fields and
// the simplification group, where the table is no help.
struct StoredKey {
    const char* key;
    // The text written for a default record.
    const char* defaultText;
    // Another value within the range, written back unchanged.
    const char* otherText;
    // A stored text outside the range (or a colour with a top byte other
    // than 255) and the text written after loading it; none for a key
    // without a range.
    const char* outsideText;
    // Set exactly where outsideText is set; the two are read as a pair.
    const char* heldText;
    // The key is a number (a NaN or an infinity reads as its default).
    bool number;
    // The key fills a format record, which setDefaults() and the
    // format-version reset leave alone.
    bool formatRecord;
};

// Floats show their widened form: 0.1f is written as 0.10000000149011612. The other texts differ
// from the defaults, so a key that load skips is noticed, and their fractions are exact in binary
// (0.0078125 is 2^-7), so they come back digit for digit. A value outside its range goes to the
// nearer end, as 99 to 40 for pixelError, except that -5 for simplifyMaxTriangles gives the upper
// end. The colour 16909060 is 0x01020304 and is held as 0xFF020304, which is 4278321924.
const StoredKey kKeys[] = {
    {"simplification/unitError", "0.10000000149011612", "2.5", "2000000", "1e+06", true, false},
    {"simplification/pixelError", "1", "3.5", "99", "40", true, false},
    {"simplification/viewport", "480", "640", nullptr, nullptr, true, false},
    {"simplification/errorType", "2", "5", "9", "8", true, false},
    {"simplification/type", "0", "1", "-2", "0", true, false},
    {"options/joining/joinVerticesThreshold", "9.999999747378752e-05", "0.25", "2", "1", true, false},
    {"options/joining/dontJoinVerticesNormalsThreshold", "30", "20", "100", "90", true, false},
    {"options/joining/dontJoinVerticesWithCloseNormals", "true", "false", nullptr, nullptr, false, false},
    {"options/joining/joinNormalsThreshold", "45", "60", "500", "180", true, false},
    {"options/joining/joinUVsThreshold", "9.999999747378752e-05", "0.0078125", "0.5", "0.009999999776482582", true,
     false},
    {"options/postImport/joinVerticesThreshold", "9.999999747378752e-05", "0.5", "-1", "0", true, false},
    {"options/postImport/dontJoinVerticesNormalsThreshold", "30", "25", "-3", "0", true, false},
    {"options/postImport/dontJoinVerticesWithCloseNormals", "true", "false", nullptr, nullptr, false, false},
    {"options/postImport/joinNormalsThreshold", "45", "70", "181", "180", true, false},
    {"options/postImport/joinUVsThreshold", "9.999999747378752e-05", "0.00390625", "1", "0.009999999776482582", true,
     false},
    {"options/postImport/simplifyMaxTriangles", "300000", "1234567", "-5", "10000000", true, false},
    {"options/postImport/applyPostImport", "true", "false", nullptr, nullptr, false, false},
    {"options/postImport/joinVertices", "true", "false", nullptr, nullptr, false, false},
    {"options/postImport/joinNormals", "true", "false", nullptr, nullptr, false, false},
    {"options/postImport/joinUVs", "true", "false", nullptr, nullptr, false, false},
    {"options/postImport/simplify", "false", "true", nullptr, nullptr, false, false},
    {"options/export/vCacheOptimize", "false", "true", nullptr, nullptr, false, false},
    {"options/export/vCacheForTriStrips", "false", "true", nullptr, nullptr, false, false},
    {"options/export/saveSuffix", "_Reduced", "_Low", nullptr, nullptr, false, false},
    {"options/exportOBJ/saveUVs", "true", "false", nullptr, nullptr, false, true},
    {"options/exportOBJ/saveNormals", "true", "false", nullptr, nullptr, false, true},
    {"options/exportOBJ/saveNormalsIfOrg", "true", "false", nullptr, nullptr, false, true},
    {"options/exportOBJ/saveNotConnectedVertices", "false", "true", nullptr, nullptr, false, true},
    {"options/exportOBJ/duplicateVertexAttribs", "false", "true", nullptr, nullptr, false, true},
    {"options/exportPLY/saveNormals", "false", "true", nullptr, nullptr, false, true},
    {"options/exportPLY/binary", "true", "false", nullptr, nullptr, false, true},
    {"options/exportPLY/vertexIndexType", "0", "2", "3", "2", true, true},
    {"options/exportSTL/saveNormals", "true", "false", nullptr, nullptr, false, true},
    {"options/exportSTL/binary", "true", "false", nullptr, nullptr, false, true},
    {"options/exportFBX/binary", "true", "false", nullptr, nullptr, false, true},
    {"options/importOBJ/buildHierarchy", "true", "false", nullptr, nullptr, false, true},
    {"options/display/vertexColor", "4281486451", "4278387201", "16909060", "4278321924", true, false},
    {"options/display/edgeColor", "4282400832", "4278584580", "16909060", "4278321924", true, false},
    {"options/display/faceColor", "4290822336", "4278781959", "16909060", "4278321924", true, false},
    {"options/display/backColor", "4290838352", "4278979338", "16909060", "4278321924", true, false},
    {"options/display/selectionColor", "4294945280", "4279176717", "16909060", "4278321924", true, false},
    {"options/display/vertexSize", "3", "7", "0", "1", true, false},
    {"options/display/edgeWidth", "1", "4", "10", "9", true, false},
    {"options/display/boundaryWidth", "2", "5", "-1", "1", true, false},
    {"options/display/selectionWidth", "1", "6", "99", "9", true, false},
    {"options/display/fpsToFast", "15", "30", "0", "1", true, false},
    {"options/display/megaTriToLiteViz", "2.5", "12.5", "0", "0.10000000149011612", true, false},
    {"options/display/iconSize", "1", "2", "7", "2", true, false},
    {"options/Units/working", "2", "5", "0", "1", true, false},
    {"options/Units/import", "2", "6", "12", "8", true, false},
    {"options/Units/askOnImport", "false", "true", nullptr, nullptr, false, false},
    {"options/Units/assignOnImport", "false", "true", nullptr, nullptr, false, false},
    {"options/doublePrecision", "false", "true", nullptr, nullptr, false, false},
    {"notifications/dontRemindConvertForTexture", "false", "true", nullptr, nullptr, false, false},
};

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

class OptionsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called before the first QSettings() below, because a default-constructed QSettings picks
        // its store from process-wide names at the moment it is made.
        useProgramSettingsStore();
        QSettings().clear();
        resetFormatRecords();
    }
    void TearDown() override
    {
        // The store and the format records outlive the fixture object, so they are put back for
        // whichever test runs next in the process.
        QSettings().clear();
        resetFormatRecords();
    }

    // Without this, a value loaded by one test, such as saveUVs as false, would be saved by the
    // next one and fail the comparison with the default text.
    static void resetFormatRecords()
    {
        ObjExportOptions::setDefaults(objExportOptions());
        PlyExportOptions::setDefaults(plyExportOptions());
        stlExportOptions()->setDefaults();
        fbxExportOptions().setDefaults();
        ObjImportOptions::setDefaults(*objImportOptions());
    }

    // A store that holds every key as text (as one read from disk does),
    // with the given format version.
    static void storeTexts(const char* StoredKey::*column, int formatVersion)
    {
        QSettings settings;
        settings.clear();
        // The column is a pointer to member, so one loop serves each set of texts. A null text
        // leaves its key out of the store, and load then treats that key as missing.
        for (const StoredKey& k : kKeys)
            if (k.*column != nullptr)
                settings.setValue(text(k.key), text(k.*column));
        settings.setValue(QStringLiteral("options/formatVersion"), formatVersion);
    }

    // Saves the record into an empty store and reads that store's file back
    // as a fresh INI file: every value as the text that was written.
    QSettings& saved(const Options& options)
    {
        // Emptied first, so that a key which save() forgets reads as an empty text instead of the
        // one a test had stored.
        QSettings().clear();
        options.save();
        QSettings store;
        // QFile::copy reads the file on disk, so pending changes have to be flushed before it.
        store.sync();
        // The number gives each call its own file: QFile::copy does not overwrite an existing one,
        // and a test may save several times.
        const QString copy = dir_.filePath(QStringLiteral("saved%1.conf").arg(++copies_));
        // An EXPECT, since the ASSERT macros need a function that returns void.
        EXPECT_TRUE(QFile::copy(store.fileName(), copy));
        // QSettings objects on the same file share values held in memory, which would come back
        // with their types; a path not opened before is parsed from disk. Replacing copy_ destroys
        // the previous object, so a reference from saved() is good only until the next call.
        copy_ = std::make_unique<QSettings>(copy, QSettings::IniFormat);
        return *copy_;
    }

private:
    // Declared before copy_ and so destroyed after it: the settings object is gone before its
    // folder is removed.
    QTemporaryDir dir_;
    int copies_ = 0;
    std::unique_ptr<QSettings> copy_;
};

TEST_F(OptionsStore, EveryKeyIsWrittenAsItsDefaultText)
{
    QSettings& written = saved(Options());
    for (const StoredKey& k : kKeys)
        EXPECT_EQ(written.value(text(k.key)).toString(), text(k.defaultText)) << k.key;
    // The literal number pins what is on disk, so a change of kFormatVersion has to be made here
    // as well.
    EXPECT_EQ(written.value(QStringLiteral("options/formatVersion")).toString(), QStringLiteral("25"));
}

TEST_F(OptionsStore, AMissingKeyReadsAsItsDefault)
{
    // The version alone is stored. Without it the load would count as a first start and reset the
    // record, and the defaults would prove nothing about missing keys.
    QSettings().setValue(QStringLiteral("options/formatVersion"), Options::kFormatVersion);
    Options options;
    options.load();
    EXPECT_FALSE(options.optionsReset);
    QSettings& written = saved(options);
    for (const StoredKey& k : kKeys)
        EXPECT_EQ(written.value(text(k.key)).toString(), text(k.defaultText)) << k.key;
}

TEST_F(OptionsStore, EveryKeyReadsBackTheTextItWasStoredAs)
{
    // The current version keeps load() from resetting the record, so each text has to pass through
    // its own field, or its format record, and back out.
    storeTexts(&StoredKey::otherText, Options::kFormatVersion);
    Options options;
    options.load();
    EXPECT_FALSE(options.optionsReset);
    QSettings& written = saved(options);
    for (const StoredKey& k : kKeys)
        EXPECT_EQ(written.value(text(k.key)).toString(), text(k.otherText)) << k.key;
}

TEST_F(OptionsStore, EveryRangeIsHeldOnLoad)
{
    storeTexts(&StoredKey::outsideText, Options::kFormatVersion);
    Options options;
    options.load();
    QSettings& written = saved(options);
    // Keys without a range were left out of the store by storeTexts() and have no held text to
    // compare with.
    for (const StoredKey& k : kKeys)
        if (k.outsideText != nullptr) {
            EXPECT_EQ(written.value(text(k.key)).toString(), text(k.heldText)) << k.key;
        }
}

TEST_F(OptionsStore, ANonFiniteNumberReadsAsTheDefault)
{
    // The last text overflows: 1e999 is beyond the largest double, about 1.8e308, so it stands for
    // an infinity written as plain digits.
    for (const char* damaged : {"nan", "-inf", "1e999"}) {
        {
            QSettings settings;
            settings.clear();
            // Keys that are no numbers get their valid other text, so the damage is confined to
            // the numbers.
            for (const StoredKey& k : kKeys)
                settings.setValue(text(k.key), text(k.number ? damaged : k.otherText));
            settings.setValue(QStringLiteral("options/formatVersion"), Options::kFormatVersion);
        }
        Options options;
        options.load();
        QSettings& written = saved(options);
        for (const StoredKey& k : kKeys)
            if (k.number) {
                EXPECT_EQ(written.value(text(k.key)).toString(), text(k.defaultText)) << k.key << " " << damaged;
            }
    }
}

TEST_F(OptionsStore, DefaultsAndTheVersionResetLeaveTheFormatRecordsAlone)
{
    // setDefaults() after a load, and a load of a store of another version.
    for (const int version : {Options::kFormatVersion, Options::kFormatVersion - 1}) {
        // The first pass leaves the format records at their other values. Without this reset the
        // second pass would succeed even if its load never touched them.
        resetFormatRecords();
        storeTexts(&StoredKey::otherText, version);
        Options options;
        options.load();
        EXPECT_EQ(options.optionsReset, version != Options::kFormatVersion);
        // Not called for the older version, where it would hide a load that failed to reset.
        if (version == Options::kFormatVersion)
            options.setDefaults();
        QSettings& written = saved(options);
        for (const StoredKey& k : kKeys)
            EXPECT_EQ(written.value(text(k.key)).toString(), text(k.formatRecord ? k.otherText : k.defaultText))
                << k.key << " version " << version;
    }
}

TEST_F(OptionsStore, SetDefaultsPutsBackEveryFieldButTheResetFlag)
{
    storeTexts(&StoredKey::otherText, Options::kFormatVersion);
    Options options;
    options.load();
    // Raised by hand, because loading a store of the current version leaves it false and a cleared
    // flag would then go unnoticed.
    options.optionsReset = true;
    options.setDefaults();
    Options expected;
    expected.optionsReset = true;
    // Compares the records directly instead of through their stored texts.
    EXPECT_TRUE(options == expected);
}

TEST_F(OptionsStore, AMissingPrecisionKeepsTheRecordsOwn)
{
    QSettings().setValue(QStringLiteral("options/formatVersion"), Options::kFormatVersion);
    Options options;
    // The opposite of the default, so that a kept value can be told from one put back to false.
    options.doublePrecision = true;
    options.load();
    EXPECT_TRUE(options.doublePrecision);
}

TEST_F(OptionsStore, TheSimplificationGroupAloneIsReadAndWrittenWhereTheStoreStands)
{
    {
        QSettings settings;
        // The group stays open while the record reads, so the keys resolve to
        // elsewhere/simplification/... and not to the top of the store.
        settings.beginGroup(QStringLiteral("elsewhere"));
        settings.setValue(QStringLiteral("simplification/pixelError"), QStringLiteral("7"));
        settings.setValue(QStringLiteral("simplification/viewport"), QStringLiteral("123"));
        // A decoy: a full load from this group would turn vertexSize from 3 into 8.
        settings.setValue(QStringLiteral("options/display/vertexSize"), QStringLiteral("8"));
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("elsewhere"));
    Options options;
    options.loadSimplification(settings);
    EXPECT_FLOAT_EQ(options.simplification.pixelError, 7.0f);
    EXPECT_EQ(options.simplification.viewport, 123);
    EXPECT_EQ(options.display.vertexSize, 3) << "only the simplification group is read";

    // An empty key removes everything in the current group, so the child groups listed below can
    // only come from saveSimplification().
    settings.remove(QString());
    // Changed after the load, while viewport keeps the 123 read before; the save must write both.
    options.simplification.errorType = 6;
    options.saveSimplification(settings);
    EXPECT_EQ(settings.childGroups(), QStringList{QStringLiteral("simplification")});
    EXPECT_EQ(settings.value(QStringLiteral("simplification/errorType")).toInt(), 6);
    EXPECT_EQ(settings.value(QStringLiteral("simplification/viewport")).toInt(), 123);
    // The caller's group must still be open, so any group opened inside the two calls has to be
    // closed again.
    EXPECT_EQ(settings.group(), QStringLiteral("elsewhere"));
}

}  // namespace
