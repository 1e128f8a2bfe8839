// The window opens a textured model by a path relative to its current
// folder and saves it into another folder: every file it writes (OBJ with
// its MTL library, DAE, FBX) names the texture so that it is found from the
// written file's own folder, and opens with its texture from any current
// folder.
//
//   <root>/src/model.obj, model.mtl, tex.png   the model
//   <root>/elsewhere/                          current folder while saving
//   <root>/out/deep/                           where the files go
//   <root>/third/                              current folder while reopening
#include "viewer/GLWidget.h"  // GLEW first

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QImage>
#include <QSettings>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "document/Options.h"
#include "model/ImageData.h"
#include "model/Material.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "tests/TestTmp.h"
#include "tests/support/GuiTestSupport.h"
#include "viewer/GLUIController.h"
#include "viewer/SceneView.h"
#include "viewer/ViewFlags.h"

namespace {

namespace fs = std::filesystem;

// Puts the process into a folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(saved_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path saved_;
};

class SavedTexturePaths : public MainWindowTest {
protected:
    // Texture display turned on needs no question about converting the
    // model.
    void prepareSettings() override
    {
        QSettings settings;
        settings.setValue(QStringLiteral("options/formatVersion"), Options::kFormatVersion);
        settings.setValue(QStringLiteral("notifications/dontRemindConvertForTexture"), true);
    }

    // Opens path and shows its textures (an opened model is shown without);
    // true once the view has tried to load the texture. The log, which an
    // opened model begins anew, goes to `lines`.
    bool open(const QString& path, QStringList& lines)
    {
        if (!window->loadModelFile(path))
            return false;
        window->windowUi().actionShowTexture->trigger();
        if ((window->windowDocument()->controller.renderer.viewFlags & view_flags::ShowTexture) == 0)
            return false;
        // Frames until the view has tried the texture; a frame also hands the
        // view's lines (textures not loaded) to the log.
        const bool prepared = waitUntil([&] {
            (void)window->view()->grabFramebuffer();
            const ImageData* image = paintedTexture();
            return image != nullptr && (image->hasPixels() || image->loadFailed);
        });
        (void)window->view()->grabFramebuffer();
        lines = logLines();
        return prepared;
    }

    // The diffuse texture of the loaded model's material "Painted".
    const ImageData* paintedTexture() const
    {
        for (SceneIterator it(window->windowDocument()->scene.models); it.current != nullptr; it.next()) {
            if (it.current->tag != node_tags::Materials)
                continue;
            const auto& node = *static_cast<const MaterialsNode*>(it.current);
            for (std::uint32_t i = 0; i < node.materials.count; ++i)
                if (node.materials.items[i]->name.equals("Painted"))
                    return node.materials.items[i]->diffuseMap;
        }
        return nullptr;
    }
};

QStringList texturesNotLoaded(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("Texture image not loaded")))
            out << line;
    return out;
}

}  // namespace

TEST_F(SavedTexturePaths, FilesSavedElsewhereFindTheirTexturesFromTheirOwnFolder)
{
    const fs::path root = fs::path(qvTestTmp()) / "saved-texture-paths";
    fs::remove_all(root);
    for (const char* folder : {"src", "elsewhere", "out/deep", "third"})
        fs::create_directories(root / folder);
    // A closed octahedron with one texture coordinate per vertex: no open
    // edge and no texture seam, so that texture display asks nothing. Its
    // twin "lost" names a texture that is missing, for the log line the view
    // writes then.
    for (const std::string name : {"model", "lost"}) {
        std::ofstream(root / "src" / (name + ".obj"))
            << "mtllib " << name << ".mtl\nv 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
            << "vt 1 0.5\nvt 0 0.5\nvt 0.5 1\nvt 0.5 0\nvt 0.5 0.5\nvt 0.25 0.25\nusemtl Painted\n"
            << "f 1/1 3/3 5/5\nf 3/3 2/2 5/5\nf 2/2 4/4 5/5\nf 4/4 1/1 5/5\n"
            << "f 3/3 1/1 6/6\nf 2/2 3/3 6/6\nf 4/4 2/2 6/6\nf 1/1 4/4 6/6\n";
        std::ofstream(root / "src" / (name + ".mtl"))
            << "newmtl Painted\nKd 1 1 1\nmap_Kd " << (name == "model" ? "tex.png" : "nowhere.png") << "\n";
    }
    QImage texels(4, 4, QImage::Format_RGB32);
    texels.fill(QColor(200, 40, 40));
    ASSERT_TRUE(texels.save(QString::fromStdString((root / "src/tex.png").string())));

    const char* const extensions[] = {".obj", ".dae", ".fbx"};
    {
        CurrentFolder in(root / "elsewhere");
        QStringList lost;
        ASSERT_TRUE(open(QStringLiteral("../src/lost.obj"), lost));
        EXPECT_EQ(texturesNotLoaded(lost), QStringList{QStringLiteral("Texture image not loaded: ../src/nowhere.png")});
        for (const char* extension : extensions) {
            SCOPED_TRACE(extension);
            QStringList lines;
            ASSERT_TRUE(open(QStringLiteral("../src/model.obj"), lines));
            EXPECT_EQ(texturesNotLoaded(lines), QStringList());
            ASSERT_NE(paintedTexture(), nullptr);
            ASSERT_TRUE(paintedTexture()->hasPixels()) << "the source's texture";
            const fs::path saved = root / "out/deep" / (std::string("c") + extension);
            ASSERT_TRUE(window->saveModelFile(QString::fromStdString(saved.string())));
        }
    }
    // The library names the texture relative to itself.
    std::ifstream library(root / "out/deep/c.mtl");
    std::string line, named;
    while (std::getline(library, line))
        if (line.rfind("    map_Kd ", 0) == 0)
            named = line.substr(11);
    EXPECT_EQ(named, "../../src/tex.png\r");

    CurrentFolder in(root / "third");
    for (const char* extension : extensions) {
        SCOPED_TRACE(extension);
        QStringList lines;
        const fs::path saved = root / "out/deep" / (std::string("c") + extension);
        ASSERT_TRUE(open(QString::fromStdString(saved.string()), lines));
        EXPECT_EQ(texturesNotLoaded(lines), QStringList());
        ASSERT_NE(paintedTexture(), nullptr);
        EXPECT_TRUE(paintedTexture()->hasPixels()) << "found as " << paintedTexture()->path.c_str();
    }
}
