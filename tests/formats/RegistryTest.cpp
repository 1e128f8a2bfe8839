/*
 * Tests how the format registries pick an importer or exporter for a path, what the message log
 * then holds, and which scene saves are refused before a file appears. Fake formats that record
 * their calls are added behind the built-in ones, so a test can see what the dispatch handed over
 * without real parsing. The fakes and the registries outlive a single test: tests that use them
 * call ensureTestFormats first and undo what they change in a fake or in the save selection. The
 * scene save tests at the end build small models, write them to a scratch folder and compare the
 * return value, the log and the presence of the file.
 */
#include "formats/ExportSelection.h"
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats_builtin/BuiltinRegistration.h"

#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "tests/TestTmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies by stored length, so the result does not depend on where the first zero character stands.
std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

// An importer that records its calls and reports one message per call.
class RecordingImporter final : public Importer {
public:
    // Keeps the pointer and not a copy of the text, so the argument must outlive the importer; the
    // string literals passed below do.
    explicit RecordingImporter(const char* ext) : ext_(ext) {}
    const char* extension() const override { return ext_; }
    std::uint16_t messageCount() const override { return 2; }
    // Index 0 carries the path as %1. Any other index gives the second text, but the registry is
    // expected to stop at messageCount, so index 2 is not meant to arrive here.
    const char* message(std::uint16_t index) const override { return index == 0 ? "read %1" : "line problem"; }
    SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) override
    {
        ++calls;
        lastPath = path;
        lastPrecision = precision;
        lastProgress = progress;
        // Taken before the report on the next line, because afterwards the sink holds at least
        // this importer's own entry.
        sinkWasEmpty = sink->isEmpty();
        sink->reportWideText(0, 0, 0, path);
        // Runs after the own message is reported, so whatever the hook adds stands behind "read
        // ..." in the log.
        if (nested != nullptr)
            nested(sink);
        // The tests compare this pointer with null and do nothing else with it. It points at a
        // counter and not at a node, so it must not be dereferenced or deleted.
        return reinterpret_cast<SceneNode*>(&calls);  // any non-null marker
    }

    int calls = 0;
    std::u16string lastPath;
    Precision lastPrecision = Precision::Single;
    ProgressRecord* lastProgress = nullptr;
    bool sinkWasEmpty = false;
    // A plain function pointer, so a test can assign a lambda only if it captures nothing. Null
    // means no extra step during the import.
    void (*nested)(MessageSink*) = nullptr;

private:
    const char* ext_;
};

class RecordingExporter final : public Exporter {
public:
    const char* extension() const override { return "tqx"; }
    std::uint16_t messageCount() const override { return 1; }
    const char* message(std::uint16_t) const override { return "cannot create output file: %1"; }
    bool exportModel(SceneNode* root, const char16_t*, MessageSink* sink) override
    {
        lastRoot = root;
        lastProgress = progress;
        // Message 0 without a text argument, which is why the export test looks at the raw message
        // text with its %1 still in place.
        sink->report(0, 0);
        return true;
    }
    SceneNode* lastRoot = nullptr;
    ProgressRecord* lastProgress = nullptr;
};

RecordingImporter tqxImporter("tqx");
RecordingImporter tqyImporter("tqy");
RecordingExporter tqxExporter;

// Registers the test formats once behind the built-in ones.
std::uint16_t tqxIndex = 0, tqyIndex = 0, tqxExportIndex = 0;
// Index 0 doubles as "not registered yet". That works because the built-in formats are registered
// first and the default handler takes place 0, so a test format cannot land there. Later calls
// return at the check on tqxIndex.
void ensureTestFormats()
{
    if (importerCount() == 0)
        registerImporters();
    if (exporterCount() == 0)
        registerExporters();
    if (tqxIndex != 0)
        return;
    // A new format goes to the end, so the count before registering is the index it will get: with
    // nine built-in importers tqx gets 9 and tqy gets 10.
    tqxIndex = importerCount();
    registerImporter(&tqxImporter);
    tqyIndex = importerCount();
    registerImporter(&tqyImporter);
    tqxExportIndex = exporterCount();
    registerExporter(&tqxExporter);
}

// Renders the entries in log order, one line each. The origin tells describeEntry whether the ids
// belong to the import or the export side, so it must match the context the log came from.
std::vector<std::string> printed(const MessageLog& log, LogOrigin origin)
{
    std::vector<std::string> lines;
    for (const MessageEntry* e = log.first(); e; e = log.next(e)) {
        RefString line;
        describeEntry(*e, origin, line);
        lines.push_back(str(line));
    }
    return lines;
}

TEST(Registry, BuiltInFormatsStandInTheirFixedPlaces)
{
    ensureTestFormats();
    const char* importers[] = {"", "obj", "mtl", "ply", "fbx", "3ds", "dae", "wrl", "stl"};
    // At least nine and not exactly nine, since the test formats stand behind the built-in ones.
    ASSERT_GE(importerCount(), 9);
    for (std::uint16_t i = 0; i < 9; ++i)
        EXPECT_STREQ(importerAt(i)->extension(), importers[i]) << i;
    const char* exporters[] = {"", "obj", "ply", "fbx", "dae", "stl"};
    ASSERT_GE(exporterCount(), 6);
    for (std::uint16_t i = 0; i < 6; ++i)
        EXPECT_STREQ(exporterAt(i)->extension(), exporters[i]) << i;
    // Indices run from 0 to count - 1; asking for the count itself must give null and not read
    // past the end.
    EXPECT_EQ(importerAt(importerCount()), nullptr);
}

TEST(Registry, DispatchesByTheLowerCasedExtension)
{
    ensureTestFormats();
    // The extension starts after the last dot, so "scan.version2.TqX" gives "TqX", lower-cased to
    // "tqx". Dots in folder names must not matter, with either kind of slash.
    const char16_t* paths[] = {
        u"model.tqx", u"Part.TQX", u"dir/scan.version2.TqX", u"C:\\data.d\\model.tqX", u"/a.b/c.d/e.tqx",
    };
    for (const char16_t* path : paths) {
        ImportContext context;
        // Any distinct non-null address will do: the recording importer stores the pointer, and
        // the test checks that the same one arrives.
        ProgressRecord* const marker = reinterpret_cast<ProgressRecord*>(&context);
        context.progress = marker;
        const int before = tqxImporter.calls;
        EXPECT_NE(importFile(context, nullptr, path, Precision::Double), nullptr);
        EXPECT_EQ(tqxImporter.calls, before + 1) << str(wideToUtf8(path));
        EXPECT_EQ(tqxImporter.lastPath, path);
        EXPECT_EQ(tqxImporter.lastPrecision, Precision::Double);
        EXPECT_EQ(tqxImporter.lastProgress, marker);
        // Stops the test here if the log is empty, because the next check dereferences the first
        // entry.
        ASSERT_EQ(context.log.size(), 1u);
        EXPECT_EQ(context.log.first()->registryIndex(), tqxIndex) << "the sink stamps the format's index";
    }
    // An extension named by the caller wins over the path's.
    ImportContext context;
    // The path alone would pick tqx, so a call counted by tqy shows that the named extension
    // decided. It is given in capitals, so it too has to be lower-cased.
    const int before = tqyImporter.calls;
    EXPECT_NE(importFile(context, "TQY", u"library.tqx", Precision::Single), nullptr);
    EXPECT_EQ(tqyImporter.calls, before + 1);
}

TEST(Registry, UnsupportedExtensionsReportTheWholePath)
{
    ensureTestFormats();
    struct Case {
        const char* extension;
        const char16_t* path;
    } cases[] = {
        {nullptr, u"model."},          // nothing after the dot
        {nullptr, u"model"},           // no dot at all
        {nullptr, u"data.tqx/model"},  // the "extension" holds a directory part
        {nullptr, u"data.d\\model"},
        {nullptr, u"picture.xyz"},
        {"", u"model.tqx"},         // an explicit empty extension
        {nullptr, u"x.\xDC00tqx"},  // an extension that is not convertible
        {nullptr, u""},
    };
    // Each case must return null, leave the tqx importer uncalled and log one entry whose argument
    // is the path as given, not just the part taken for an extension.
    for (const Case& c : cases) {
        ImportContext context;
        const int before = tqxImporter.calls;
        EXPECT_EQ(importFile(context, c.extension, c.path, Precision::Single), nullptr);
        EXPECT_EQ(tqxImporter.calls, before);
        ASSERT_EQ(context.log.size(), 1u) << "an unsupported file is never silent";
        const MessageEntry* e = context.log.first();
        EXPECT_EQ(e->id, std::uint32_t(kDispatchUnsupportedExtension));
        ASSERT_NE(e->argument, nullptr);
        // The kind has to be checked before the cast below, which is valid for a wide text
        // argument and for no other kind.
        ASSERT_EQ(e->argument->kind(), MessageArgument::kWideText);
        EXPECT_EQ(std::u16string(static_cast<const WideTextArgument*>(e->argument)->text.c_str()),
                  std::u16string(c.path));
        EXPECT_STREQ(importerMessageText(e->id), "Unsupported extension: %1");
    }
    ImportContext context;
    importFile(context, nullptr, u"dir/Model.", Precision::Single);
    // The printed line begins with the extension of the format that reported. The default
    // handler's extension is empty, so the line starts with a space.
    EXPECT_EQ(printed(context.log, LogOrigin::Import),
              std::vector<std::string>{" Importer error: Unsupported extension: dir/Model."});
}

// Traces one context through four imports. "one.tqx" leaves one entry; "noextension" adds its
// error without clearing, which makes two; "two.tqx" clears first and leaves one; "three.unknown"
// clears again and leaves just its own error. Reusing the context is the point here, so it must
// not be created anew between the calls.
TEST(Registry, ADispatchThatFindsAFormatClearsTheLogFirst)
{
    ensureTestFormats();
    ImportContext context;
    importFile(context, nullptr, u"one.tqx", Precision::Single);
    importFile(context, nullptr, u"noextension", Precision::Single);
    EXPECT_EQ(context.log.size(), 2u) << "a path without extension keeps what the log held";
    importFile(context, nullptr, u"two.tqx", Precision::Single);
    EXPECT_TRUE(tqxImporter.sinkWasEmpty) << "the format starts with an empty log";
    ASSERT_EQ(context.log.size(), 1u);
    EXPECT_EQ(printed(context.log, LogOrigin::Import), std::vector<std::string>{"tqx Importer error: read two.tqx"});
    importFile(context, nullptr, u"three.unknown", Precision::Single);
    ASSERT_EQ(context.log.size(), 1u) << "an unknown extension also starts a fresh log";
}

TEST(Registry, NestedImportHandsItsMessagesToTheEnclosingLog)
{
    ensureTestFormats();
    // Runs inside the outer import. The inner context is tied to the outer sink and has a log of
    // its own, which holds one entry while the lambda runs. Afterwards that entry stands behind
    // the outer ones and still names tqy as its format.
    tqxImporter.nested = [](MessageSink* sink) {
        sink->report(1, 3);  // before the nested import
        ImportContext inner = ImportContext::nested(sink);
        // "lib" belongs to none of the formats registered here; naming "tqy" makes the import
        // independent of the file name.
        importFile(inner, "tqy", u"materials.lib", Precision::Single);
        EXPECT_EQ(inner.log.size(), 1u);
    };
    ImportContext context;
    importFile(context, nullptr, u"scene.tqx", Precision::Single);
    // The importer is shared by the whole program, so a hook left in place would also run in later
    // tests that import a tqx file.
    tqxImporter.nested = nullptr;
    EXPECT_EQ(printed(context.log, LogOrigin::Import),
              (std::vector<std::string>{"tqx Importer error: read scene.tqx",
                                        "tqx Importer error: line 3: line problem",
                                        "tqy Importer error: read materials.lib"}));
}

TEST(Registry, ExportDispatchUsesTheExporterRegistry)
{
    ensureTestFormats();
    ExportContext context;
    // The dispatch looks at the model before the exporter runs (an empty one
    // passes): the root must be a real node.
    const std::unique_ptr<GroupNode> group(new GroupNode());
    SceneNode* root = group.get();
    EXPECT_TRUE(exportFile(context, root, nullptr, u"out/Result.TQX"));
    EXPECT_EQ(tqxExporter.lastRoot, root);
    ASSERT_EQ(context.log.size(), 1u);
    EXPECT_EQ(context.log.first()->registryIndex(), tqxExportIndex);
    EXPECT_STREQ(exporterMessageText(context.log.first()->id), "cannot create output file: %1");
    EXPECT_STREQ(exporterExtension(context.log.first()->id), "tqx");

    // The list of exporters has no "wrl" although the importers do, so a lookup in the wrong
    // registry would show up here. The single line expected below also shows that the entry of the
    // earlier export was cleared.
    EXPECT_FALSE(exportFile(context, root, nullptr, u"out/result.wrl")) << "VRML is read-only";
    EXPECT_EQ(printed(context.log, LogOrigin::Export),
              std::vector<std::string>{" Importer error: Unsupported extension: out/result.wrl"});
}

// An id holds the format's index in the upper 16 bits and the message index in the lower 16. With
// tqx at index 9, the id built below is 0x90002; tqx has messages 0 and 1, so 2 is the first index
// past its table. Id 1 is message 1 of format 0, the default handler.
TEST(Registry, IdsThatDoNotResolveGiveInternalError)
{
    ensureTestFormats();
    EXPECT_STREQ(importerMessageText(MessageEntry::kUnfilledId), "Internal error");
    EXPECT_STREQ(importerExtension(MessageEntry::kUnfilledId), "Internal error");
    EXPECT_STREQ(exporterMessageText(MessageEntry::kUnfilledId), "Internal error");
    EXPECT_STREQ(importerMessageText((std::uint32_t(tqxIndex) << 16) | 2), "Internal error")
        << "message index past the format's table";
    EXPECT_STREQ(importerMessageText(0), "Internal error");
    EXPECT_STREQ(importerMessageText(1), "Unsupported extension: %1");

    MessageLog log;
    MessageLogSink sink(log, 0);
    // Appends an entry and sets nothing in it. Neither its format nor its message resolves, so the
    // placeholder appears twice in the printed line.
    sink.appendEntry();
    EXPECT_EQ(printed(log, LogOrigin::Import),
              std::vector<std::string>{"Internal error Importer error: Internal error"});
}

TEST(Registry, ReleaseEmptiesAndRegistrationRefillsInTheFixedOrder)
{
    ensureTestFormats();
    // Empties the registry that the other tests share, so this test must fill it again before it
    // ends.
    releaseImporters();
    EXPECT_EQ(importerCount(), 0);
    releaseImporters();  // nothing left: no effect
    EXPECT_STREQ(importerMessageText(1), "Internal error") << "nothing resolves in an empty registry";
    {
        ImportContext context;
        EXPECT_EQ(importerCount(), 0) << "a context does not fill the registry";
    }
    registerImporters();
    // Exactly nine this time: the release dropped the test formats, and registerImporters brings
    // back just the built-in ones.
    ASSERT_EQ(importerCount(), 9);
    EXPECT_STREQ(importerAt(0)->extension(), "") << "the default handler comes first by itself";
    EXPECT_STREQ(importerAt(8)->extension(), "stl");
    EXPECT_STREQ(importerMessageText(1), "Unsupported extension: %1");
    // Zero makes the next ensureTestFormats call register the test formats again; with the old
    // value it would return early and leave stale indices.
    tqxIndex = 0;  // the test formats are gone with the release
}

// A mesh node of two faces on four corners, x and z of two of them given.
MeshNode* twoFaces(Precision precision, float x1 = 1, float z3 = 0)
{
    MeshBase* mesh = createMesh(precision);
    std::uint32_t v = 0;
    mesh->addVertex(0, 0, 0, v);
    mesh->addVertex(x1, 0, 0, v);
    mesh->addVertex(0, 1, 0, v);
    mesh->addVertex(1, 1, z3, v);
    const std::uint32_t triangles[6] = {0, 1, 2, 1, 3, 2};
    // The count is in triangles, not indices: 2 for the six numbers above.
    mesh->addTriangles(triangles, 2);
    MeshNode* node = new MeshNode(mesh);
    // Gives up the reference held here once the node has the mesh. The order matters: released
    // before the node took it, the mesh could be gone.
    NodePayload::release(mesh);
    return node;
}

// Falls back to /tmp when no test folder is set. An existing folder is accepted, so files of an
// earlier run may still be inside; the tests therefore remove their output file before each save.
std::string scratchFolder(const char* name)
{
    const std::string dir = std::string(qvTestTmp() != nullptr ? qvTestTmp() : "/tmp") + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Puts the save dialog's choice back as it was.
struct SelectionGuard {
    ExportSelection saved = exportSelection();
    ~SelectionGuard() { exportSelection() = saved; }
};

// The program's saves refuse, before the file is created, a model with a
// position that is not a finite number (its own readers refuse such a
// file), in every format and precision.
TEST(Registry, ASceneSaveRefusesNonFinitePositions)
{
    ensureTestFormats();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::string dir = scratchFolder("registry_checks");
    for (const Precision precision : {Precision::Single, Precision::Double}) {
        for (const bool finite : {false, true}) {
            std::unique_ptr<GroupNode> root(new GroupNode());
            // The bad model has NaN as x of corner 1 and minus infinity as z of corner 3, so both
            // kinds of non-finite value are present.
            SceneNode::addChild(root.get(), finite ? twoFaces(precision) : twoFaces(precision, nan, -inf));
            for (const char* extension : {"obj", "ply", "stl"}) {
                SCOPED_TRACE(std::string(extension) + (finite ? " finite" : " not finite"));
                const std::string path = dir + "/out." + extension;
                // A file left by the previous round would make the existence checks below
                // meaningless, since the same names are used for each precision and model.
                std::filesystem::remove(path);
                // Turns each char into one UTF-16 unit, which is correct for plain ASCII paths.
                const std::u16string wide(path.begin(), path.end());
                ExportContext context;
                EXPECT_EQ(exportScene(context, root.get(), nullptr, wide.c_str()), finite);
                if (finite) {
                    EXPECT_TRUE(std::filesystem::exists(path));
                    continue;
                }
                EXPECT_EQ(printed(context.log, LogOrigin::Export),
                          std::vector<std::string>{" Importer error: the model has points that are not finite "
                                                   "numbers where the scene places them"});
                EXPECT_FALSE(std::filesystem::exists(path));
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// The face limit guards against a scene that shows a part again and again
// through links: such a save is refused before its file is created when
// the faces it writes, every instance counted, pass both the limit and the
// model's own faces. A model held in memory is written whatever its size.
TEST(Registry, ASceneSaveRefusesTooManyInstancedFacesOnly)
{
    ensureTestFormats();
    const std::string dir = scratchFolder("registry_limit");
    // The part has 2 faces, and each link shows them once more. Two links give 2 * (1 + 2) = 6
    // faces: refused at limit 5 and at limit 1, written at 6, because the limit itself is still
    // allowed. Without links the 2 faces are written even at limit 1, since they do not exceed the
    // model's own count. Limit 0 turns the check off.
    const struct {
        int links;  // links to the part beside it (each shows its 2 faces again)
        std::uint64_t limit;
        const char* refusal;  // null: written
    } cases[] = {
        {0, 1, nullptr},
        {0, 2, nullptr},
        {2, 5, " Importer error: too many faces to export: 6 faces, the limit is 5"},
        {2, 1, " Importer error: too many faces to export: 6 faces, the limit is 1"},
        {2, 6, nullptr},
        {2, 0, nullptr},
    };
    for (const Precision precision : {Precision::Single, Precision::Double}) {
        for (const auto& c : cases) {
            std::unique_ptr<GroupNode> root(new GroupNode());
            GroupNode* part = new GroupNode();
            SceneNode::addChild(root.get(), part);
            SceneNode::addChild(part, twoFaces(precision));
            // The links hang beside the part under the root, not inside it; a link within its own
            // target would make the scene contain itself.
            for (int i = 0; i < c.links; ++i)
                SceneNode::addChild(root.get(), new LinkNode(part));
            for (const char* extension : {"obj", "ply", "stl"}) {
                SCOPED_TRACE(std::string(extension) + " links " + std::to_string(c.links) + " limit " +
                             std::to_string(c.limit));
                const std::string path = dir + "/out." + extension;
                std::filesystem::remove(path);
                const std::u16string wide(path.begin(), path.end());
                ExportContext context;
                context.faceLimit = c.limit;
                EXPECT_EQ(exportScene(context, root.get(), nullptr, wide.c_str()), c.refusal == nullptr);
                // The file's presence must agree with the return value, so a refusal that leaves
                // an empty file behind also fails.
                EXPECT_EQ(std::filesystem::exists(path), c.refusal == nullptr);
                if (c.refusal != nullptr) {
                    EXPECT_EQ(printed(context.log, LogOrigin::Export), std::vector<std::string>{c.refusal});
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// A save whose chosen objects hold no face would write a file that reads
// back as no model: it is refused before anything is created, in every
// format, whatever left the faces out.
TEST(Registry, ASceneSaveOfObjectsWithoutFacesWritesNothing)
{
    ensureTestFormats();
    SelectionGuard guard;
    const std::string dir = scratchFolder("registry_no_faces");
    std::unique_ptr<GroupNode> root(new GroupNode());
    MeshNode* faces = twoFaces(Precision::Single);
    SceneNode::addChild(root.get(), faces);
    // Three vertices and no triangle: a mesh that can be selected and shown but adds no face to a
    // save.
    MeshBase* pointMesh = createMesh(Precision::Single);
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i)
        pointMesh->addVertex(float(i), 2, 0, v);
    MeshNode* points = new MeshNode(pointMesh);
    NodePayload::release(pointMesh);
    SceneNode::addChild(root.get(), points);
    std::unique_ptr<GroupNode> empty(new GroupNode());

    // Each row gives the two filters, the one mesh that is selected, the one that is hidden, and
    // the root to save. With both filters on, a mesh has to pass both: in the second row the face
    // mesh is selected but hidden, so nothing is left to write.
    const struct {
        const char* what;
        bool visibleOnly, selectedOnly;
        MeshNode* selected;  // may be null
        MeshNode* hidden;    // may be null
        GroupNode* root;
        bool written;
    } cases[] = {
        {"selected only, nothing selected", false, true, nullptr, nullptr, root.get(), false},
        {"selected visible only, the selected mesh hidden", true, true, faces, faces, root.get(), false},
        {"selected only, a mesh of points selected", false, true, points, nullptr, root.get(), false},
        {"visible only, the faces hidden", true, false, nullptr, faces, root.get(), false},
        {"all of a model without meshes", false, false, nullptr, nullptr, empty.get(), false},
        {"selected only, the mesh with faces selected", false, true, faces, nullptr, root.get(), true},
        {"all", false, false, nullptr, nullptr, root.get(), true},
    };
    for (const auto& c : cases) {
        exportSelection() = ExportSelection{c.visibleOnly, c.selectedOnly};
        // Sets both flags on both meshes in each round, clearing them where the row names another
        // mesh or null, so no state carries over from the row before.
        for (MeshNode* node : {faces, points}) {
            node->setSelected(node == c.selected);
            node->setFlag(SceneNode::Hidden, node == c.hidden);
        }
        for (const char* extension : {"obj", "ply", "stl"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + extension);
            const std::string path = dir + "/out." + extension;
            std::filesystem::remove(path);
            const std::u16string wide(path.begin(), path.end());
            ExportContext context;
            EXPECT_EQ(exportScene(context, c.root, nullptr, wide.c_str()), c.written);
            EXPECT_EQ(std::filesystem::exists(path), c.written);
            if (!c.written) {
                EXPECT_EQ(printed(context.log, LogOrigin::Export),
                          std::vector<std::string>{" Importer error: the objects to save hold no faces"});
            }
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
