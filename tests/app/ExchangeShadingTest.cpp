// A model saved as FBX or DAE, by the window or by the driver's road, opens
// again in the window drawn as the model that was saved: the view's picture
// of the reopened file against its picture of the model (the mean colour of
// the model's pixels, the pixels one by one, and the highlights), not only
// the material records.
#include "viewer/GLWidget.h"  // GLEW first

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "document/Options.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "formats/WideText.h"
#include "session/DocumentCore.h"
#include "session/Tasks.h"
#include "tests/SharedData.h"
#include "tests/TestTmp.h"
#include "tests/support/GuiTestSupport.h"
#include "viewer/GLUIController.h"
#include "viewer/SceneView.h"

namespace {

namespace fs = std::filesystem;

const char* const kExchangeFormats[] = {"fbx", "dae"};

fs::path folder()
{
    const fs::path path = fs::path(qvTestTmp()) / "exchange-shading";
    fs::create_directories(path);
    return path;
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A torus around the z axis (radii 1 and 0.4), smooth, without normals, so
// that the view lights it from the normals it computes: 48 x 24 quads split
// into triangles. The faces of the first third come before any "usemtl",
// the rest under the materials named (none when empty), one after the other.
std::string torusObj(const std::string& library = std::string(), const std::vector<std::string>& materials = {})
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const int nu = 48, nv = 24;
    const double pi = 3.14159265358979323846;
    if (!library.empty())
        out << "mtllib " << library << '\n';
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double u = 2.0 * pi * i / nu, v = 2.0 * pi * j / nv;
            const double ring = 1.0 + 0.4 * std::cos(v);
            out << "v " << ring * std::cos(u) << ' ' << ring * std::sin(u) << ' ' << 0.4 * std::sin(v) << '\n';
        }
    auto index = [&](int i, int j) { return (i % nu) * nv + (j % nv) + 1; };
    const int third = nu / 3;
    for (int i = 0; i < nu; ++i) {
        if (i >= third && !materials.empty()) {
            const std::size_t part = std::size_t(i - third) * materials.size() / std::size_t(nu - third);
            if (i == third || part != std::size_t(i - 1 - third) * materials.size() / std::size_t(nu - third))
                out << "usemtl " << materials[part] << '\n';
        }
        for (int j = 0; j < nv; ++j) {
            const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
            out << "f " << a << ' ' << b << ' ' << c << "\nf " << a << ' ' << c << ' ' << d << '\n';
        }
    }
    return out.str();
}

// What the view shows of the model: its pixels (those not of the
// background), their mean colour and the highlights among them (pixels
// whose three channels are 250 or more).
struct Picture {
    QImage image;
    QRgb background = 0;
    int pixels = 0;
    double mean[3] = {0, 0, 0};
    int highlights = 0;

    bool isModel(int x, int y) const { return (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF); }
};

Picture measure(const QImage& image, QRgb background)
{
    Picture p;
    p.image = image;
    p.background = background;
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!p.isModel(x, y))
                continue;
            const QRgb c = image.pixel(x, y);
            ++p.pixels;
            sum[0] += qRed(c);
            sum[1] += qGreen(c);
            sum[2] += qBlue(c);
            if (qRed(c) >= 250 && qGreen(c) >= 250 && qBlue(c) >= 250)
                ++p.highlights;
        }
    for (int k = 0; k < 3; ++k)
        p.mean[k] = p.pixels > 0 ? sum[k] / p.pixels : 0.0;
    return p;
}

// The reopened model's picture against the saved one's: the same pixels
// covered (within 1 %), the same mean colour (within 1.5 of 255 per
// channel), pixels that differ by 2 on average at most (where either shows
// the model), and as many highlights (within a tenth, and at least 1 in 20
// of them when the saved picture had any).
::testing::AssertionResult samePicture(const Picture& saved, const Picture& reopened)
{
    auto failure = [&]() {
        return ::testing::AssertionFailure()
               << "saved: " << saved.pixels << " pixels, mean (" << saved.mean[0] << ", " << saved.mean[1] << ", "
               << saved.mean[2] << "), " << saved.highlights << " highlights; reopened: " << reopened.pixels
               << " pixels, mean (" << reopened.mean[0] << ", " << reopened.mean[1] << ", " << reopened.mean[2] << "), "
               << reopened.highlights << " highlights: ";
    };
    if (saved.pixels == 0 || saved.image.size() != reopened.image.size())
        return failure() << "no picture to compare";
    if (std::abs(saved.pixels - reopened.pixels) > saved.pixels / 100)
        return failure() << "another outline";
    for (int k = 0; k < 3; ++k)
        if (std::fabs(saved.mean[k] - reopened.mean[k]) > 1.5)
            return failure() << "another mean colour";
    double difference = 0;
    int compared = 0;
    for (int y = 0; y < saved.image.height(); ++y)
        for (int x = 0; x < saved.image.width(); ++x) {
            if (!saved.isModel(x, y) && !reopened.isModel(x, y))
                continue;
            const QRgb a = saved.image.pixel(x, y), b = reopened.image.pixel(x, y);
            difference +=
                (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))) / 3.0;
            ++compared;
        }
    if (difference / compared > 2.0)
        return failure() << "pixels differ by " << difference / compared << " on average";
    if (std::abs(saved.highlights - reopened.highlights) > saved.highlights / 10 + 5)
        return failure() << "other highlights";
    return ::testing::AssertionSuccess();
}

class ExchangeShading : public MainWindowTest {
protected:
    // Opens the file in the window and returns the view's picture of it,
    // once the view has prepared it (without the mouse help box).
    Picture open(const fs::path& path)
    {
        EXPECT_TRUE(window->loadModelFile(QString::fromStdString(path.string()))) << path;
        EXPECT_TRUE(waitUntil([&] { return !window->windowDocument()->sceneView.needsPreparation(); }));
        GLWidget* view = window->view();
        view->showMouseHelp = false;
        const QImage image = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        view->showMouseHelp = true;
        const float* c = window->windowDocument()->controller.backgroundColor;
        return measure(image, qRgb(int(c[0] * 255.0f + 0.5f), int(c[1] * 255.0f + 0.5f), int(c[2] * 255.0f + 0.5f)));
    }

    bool save(const fs::path& path) { return window->saveModelFile(QString::fromStdString(path.string())); }

    // Opens source, saves it as FBX and as DAE (named stem) and opens each:
    // every reopened picture is the source's.
    void expectWindowSavesReopenAsShown(const fs::path& source, const std::string& stem, bool highlights)
    {
        const Picture shown = open(source);
        ASSERT_GT(shown.pixels, 0);
        if (highlights) {
            EXPECT_GT(shown.highlights, shown.pixels / 200) << "the model is drawn with highlights";
        }
        for (const char* format : kExchangeFormats) {
            SCOPED_TRACE(format);
            const fs::path path = folder() / (stem + "." + format);
            ASSERT_TRUE(open(source).pixels > 0);
            ASSERT_TRUE(save(path));
            EXPECT_TRUE(samePicture(shown, open(path)));
        }
    }
};

// Written as FBX and DAE by the session's road, as the driver writes it.
void writeAsTheDriverDoes(const fs::path& source, const fs::path& stem, double share = 1.0)
{
    DocumentCore document;
    ASSERT_TRUE(document.recreateEngine(false));
    ImportTask import(document, utf8ToWide(source.string().c_str()));
    import.run();
    ASSERT_NE(import.result, nullptr) << source;
    if (share < 1.0) {
        BuildHierarchyTask build(document);
        build.run();
        SimplificationHierarchy* h = document.engine->hierarchy();
        ASSERT_NE(h, nullptr);
        MoveToFaceCountTask move(document, std::uint32_t(double(h->fullFaceCount()) * share));
        move.run();
    }
    for (const char* format : {"ply", "fbx", "dae"}) {
        ExportTask task(document, utf8ToWide((stem.string() + "." + format).c_str()));
        task.run();
        ASSERT_TRUE(task.result) << format;
    }
}

}  // namespace

// A model without materials is drawn in the scene's default material, with
// highlights; its FBX and DAE reopen with the same picture.
TEST_F(ExchangeShading, AModelWithoutMaterialsReopensAsShown)
{
    const fs::path source = folder() / "plain-torus.obj";
    writeText(source, torusObj());
    expectWindowSavesReopenAsShown(source, "plain-torus", true);
}

// With another face colour in the options, faces without a material are
// drawn in it, and written in it.
TEST_F(ExchangeShading, TheFaceColourOfTheOptionsIsWritten)
{
    const std::uint8_t copper[3] = {200, 120, 60};
    for (int k = 0; k < 3; ++k)
        window->windowDocument()->options.display.faceColor[k] = copper[k];
    window->applyViewOptions();
    const fs::path source = folder() / "copper-torus.obj";
    writeText(source, torusObj());
    const Picture shown = open(source);
    EXPECT_GT(shown.mean[0], shown.mean[2] + 40) << "drawn in the face colour";
    expectWindowSavesReopenAsShown(source, "copper-torus", false);
}

// Faces without a material beside faces of two materials of an MTL library,
// one with every colour and a shininess, one with a diffuse colour alone.
TEST_F(ExchangeShading, AModelWithItsOwnMaterialsReopensAsShown)
{
    writeText(folder() / "painted.mtl",
              "newmtl Clay\nKd 0.8 0.5 0.3\nKa 0.1 0.05 0.02\nKs 0.5 0.5 0.5\nNs 30\n"
              "newmtl Sky\nKd 0.3 0.6 0.8\n");
    const fs::path source = folder() / "painted-torus.obj";
    writeText(source, torusObj("painted.mtl", {"Clay", "Sky"}));
    expectWindowSavesReopenAsShown(source, "painted-torus", true);
}

// A model read from an FBX file is written into its file's scene, with the
// file's materials: it too reopens as it was shown.
TEST_F(ExchangeShading, AModelReadFromAnFbxFileReopensAsShown)
{
    const fs::path torus = folder() / "first-torus.obj";
    writeText(torus, torusObj());
    open(torus);
    const fs::path first = folder() / "first-torus.fbx";
    ASSERT_TRUE(save(first));
    expectWindowSavesReopenAsShown(first, "second-torus", true);
}

// The driver's road: what it writes opens in the window as the model it came
// from, the PLY it writes beside them.
TEST_F(ExchangeShading, WhatTheDriverWritesReopensAsItsModel)
{
    const fs::path source = folder() / "driver-torus.obj";
    writeText(source, torusObj());
    const fs::path stem = folder() / "driver-torus-out";
    ASSERT_NO_FATAL_FAILURE(writeAsTheDriverDoes(source, stem));
    const Picture shown = open(stem.string() + ".ply");
    EXPECT_GT(shown.highlights, shown.pixels / 200) << "the model is drawn with highlights";
    for (const char* format : kExchangeFormats) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(samePicture(shown, open(stem.string() + "." + format)));
    }
}

// The dragon simplified to 1 % and written by the driver's road as PLY, FBX
// and DAE: the three open with one picture.
TEST_F(ExchangeShading, TheSimplifiedDragonReopensAsTheDragon)
{
    const std::string dragon = sharedDataPath("ply/dragon_vrip_binLE.ply");
    QV_REQUIRE_SHARED_FILE(dragon);
    const fs::path stem = folder() / "dragon-1";
    ASSERT_NO_FATAL_FAILURE(writeAsTheDriverDoes(dragon, stem, 0.01));
    const Picture shown = open(stem.string() + ".ply");
    EXPECT_GT(shown.highlights, shown.pixels / 200) << "the model is drawn with highlights";
    for (const char* format : kExchangeFormats) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(samePicture(shown, open(stem.string() + "." + format)));
    }
}
