// Models for the panel tests: small OBJ files written to the test's temporary
// folder and read through the program's own importer into a Document, so
// the panels see the scene tree an import really builds (and reach its
// engine as in the window, through EngineServices); and walks over the
// workspace tree built from them.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QObject>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "document/Document.h"
#include "document/MainWindowUi.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "panels/EngineServices.h"
#include "panels/Workspace.h"
#include "session/Tasks.h"
#include "tests/TestTmp.h"

// Two materials, one mesh with the face sets "left" (red) and, in the group
// "right", two unnamed face sets (blue, red):
//
//   two.obj
//     Materials / two.mtl: red, blue (blue with a diffuse texture)
//     Mesh
//       left            red    2 faces
//       right (group)
//         (blue)               1 face
//         (red)                1 face
inline const char* const kTwoMaterialsMtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nmap_Kd blue.png\n";
inline const char* const kTwoMaterialsObj =
    "mtllib two.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
    "g left\nusemtl red\nf 1 2 3\nf 1 3 4\n"
    "g right\nusemtl blue\nf 2 5 6\nusemtl red\nf 2 6 3\n";

// A folder of its own under the test programs' temporary folder.
inline std::filesystem::path panelTestFolder(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(qvTestTmp()) / "panels" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeTextFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// What the main window hands the panels, over a test's Document. No view is
// drawn, so there is no painting to suspend.
class DocumentServices final : public EngineServices {
public:
    explicit DocumentServices(Document& document) : document_(document) {}
    Document* document() override { return &document_; }
    JobWorker* worker() override { return &document_.worker; }
    ProgressRecord* progressRecord() override { return &document_.progress; }
    void suspendPainting() override {}
    void resumePainting() override {}

private:
    Document& document_;
};

// A document with one model read from an OBJ text (and its MTL text, when
// given); split makes one mesh per OBJ group.
struct LoadedModel {
    std::unique_ptr<Document> document = std::make_unique<Document>();
    DocumentServices services{*document};
    SceneNode* model = nullptr;

    LoadedModel(const std::string& folderName, const char* objText, const char* mtlText = nullptr, bool split = false)
    {
        const std::filesystem::path folder = panelTestFolder(folderName);
        if (mtlText != nullptr)
            writeTextFile(folder / "two.mtl", mtlText);
        const std::filesystem::path objPath = folder / "two.obj";
        writeTextFile(objPath, objText);
        EXPECT_TRUE(document->recreateEngine(false));
        // The registries are filled once per program, as the main window does.
        if (importerCount() == 0)
            registerImporters();
        ObjImportOptions* options = objImportOptions();
        const std::uint8_t savedSplit = options->splitByGroups;
        options->splitByGroups = split ? 1 : 0;
        ImportTask task(*document, utf8ToWide(objPath.string().c_str()));
        task.run();
        options->splitByGroups = savedSplit;
        model = task.result;
        EXPECT_NE(model, nullptr) << objPath;
    }

    Scene& scene() { return document->scene; }
    MeshEngine& engine() { return *document->engine; }
};

// The actions a panel takes from the main window's record.
struct TestActions {
    QObject owner;
    MainWindowUi ui;

    TestActions()
    {
        ui.actionSimplify = new QAction(QStringLiteral("Build"), &owner);
        ui.actionSelectionIsolate = new QAction(QStringLiteral("Isolate Selection"), &owner);
        ui.actionClearSelection = new QAction(QStringLiteral("Clear Selection"), &owner);
        ui.actionFixVertices = new QAction(QStringLiteral("Lock Vertices"), &owner);
        ui.actionComputeNormals = new QAction(QStringLiteral("Update Normals"), &owner);
        ui.actionAutoUpdateNormals = new QAction(QStringLiteral("Auto Update Normals"), &owner);
    }
};

// Visits the workspace tree's entries depth first, each before its children,
// siblings in order, with its depth (0 for a top-level entry), until visit
// returns false. False when a visit stopped the walk.
template <class Visit>
bool forEachEntry(QTreeWidgetItem* item, int depth, Visit& visit)
{
    if (!visit(static_cast<WorkspaceItem*>(item), depth))
        return false;
    for (int i = 0; i < item->childCount(); ++i)
        if (!forEachEntry(item->child(i), depth + 1, visit))
            return false;
    return true;
}

template <class Visit>
bool forEachEntry(const Workspace& workspace, Visit visit)
{
    for (int i = 0; i < workspace.tree->topLevelItemCount(); ++i)
        if (!forEachEntry(workspace.tree->topLevelItem(i), 0, visit))
            return false;
    return true;
}

// The first entry (in the order above) whose column 0 reads text and, unless
// kind is negative, whose kind is kind; null when there is none.
inline WorkspaceItem* findEntry(const Workspace& workspace, const QString& text, int kind = -1)
{
    WorkspaceItem* found = nullptr;
    forEachEntry(workspace, [&](WorkspaceItem* entry, int) {
        if (entry->text(0) == text && (kind < 0 || entry->kind == kind))
            found = entry;
        return found == nullptr;
    });
    return found;
}
