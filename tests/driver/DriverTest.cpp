// The command-line driver, run as a subprocess on small real files: usage
// errors, the info totals, simplification to a face count that survives a
// save and a reload, and bad input files that must fail with a message
// (never a crash).
#include "tests/SharedData.h"
#include "tests/TestTmp.h"
#include <gtest/gtest.h>

#include "formats/WideText.h"
#include "model/ImageData.h"
#include "model/Material.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "session/DocumentCore.h"
#include "session/Tasks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kDriver = QV_DRIVER_PATH;
const std::string kShared = QV_SHARED_DATA;
const std::string kData = QV_TEST_DATA;

std::string tempDir()
{
    const char* dir = qvTestTmp();
    return dir != nullptr ? dir : "/tmp";
}

std::string shellQuote(const std::string& s)
{
    std::string out(1, '\'');
    for (char c : s) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

struct DriverRun {
    int exitCode = -1;  // 128 + signal when the driver was killed
    std::string out;    // standard output
    std::string err;    // standard error
    // Plain output: every value of each key, in order.
    std::map<std::string, std::vector<std::string>> values;

    std::string value(const std::string& key) const
    {
        const auto it = values.find(key);
        return it == values.end() || it->second.empty() ? std::string() : it->second.front();
    }
    long long number(const std::string& key) const
    {
        const std::string v = value(key);
        return v.empty() ? -1 : std::atoll(v.c_str());
    }
};

// Runs the driver with args; the exit status comes back through the shell so
// that a crash shows as 128 + signal. shellSetUp runs in the same shell
// first (a limit to put on the driver, for instance); wrapper comes before
// the driver's name ("timeout 120" bounds a run that must not wait).
DriverRun runDriver(const std::vector<std::string>& args, const std::string& shellSetUp = "",
                    const std::string& wrapper = "")
{
    static int serial = 0;
    // Unique per process and call: the test programs may run side by side.
    std::string errPath = tempDir();
    errPath.append("/driver_stderr_");
    errPath.append(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    errPath.append("_");
    errPath.append(std::to_string(serial++));
    errPath.append(".txt");
    std::string command = shellSetUp.empty() ? std::string() : shellSetUp + "; ";
    if (!wrapper.empty())
        command.append(wrapper + " ");
    command.append(shellQuote(kDriver));
    for (const std::string& a : args) {
        command.push_back(' ');
        command.append(shellQuote(a));
    }
    command.append(" 2>");
    command.append(shellQuote(errPath));
    command.append("; echo \"@@exit=$?\"");
    DriverRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    ::pclose(pipe);
    const std::size_t mark = run.out.rfind("@@exit=");
    if (mark != std::string::npos) {
        run.exitCode = std::atoi(run.out.c_str() + mark + 7);
        run.out.erase(mark);
    }
    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    std::remove(errPath.c_str());
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            run.values[line.substr(0, colon)].push_back(line.substr(colon + 2));
    }
    return run;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

TEST(Driver, BadUsageExitsTwoWithTheUsage)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string ply = kShared + "/ply/cube.ply";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"explode", ply},
        {"info"},
        {"info", ply, ply},
        {"convert", ply},
        {"simplify", ply, "out.ply"},
        {"simplify", ply, "out.ply", "--faces", "10", "--percent", "5"},
        {"simplify", ply, "out.ply", "--percent", "150"},
        {"simplify", ply, "out.ply", "--percent", "nan"},
        {"simplify", ply, "out.ply", "--faces", "-3"},
        {"simplify", ply, "out.ply", "--faces"},
        {"info", ply, "--precision", "quad"},
        {"info", ply, "--faces", "10"},
        {"repair", ply, "out.ply"},
        {"repair", ply, "out.ply", "--weld", "abc"},
        {"check", ply, "--frobnicate"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        const DriverRun run = runDriver(args);
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << shown;
        EXPECT_TRUE(run.out.empty()) << shown << "\n" << run.out;
    }
    const DriverRun help = runDriver({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("simplify IN OUT"), std::string::npos);
}

TEST(Driver, InfoPrintsTheTotalsFirst)
{
    QV_REQUIRE_SHARED_DATA();
    struct Case {
        std::string path;
        long long meshes, vertices, faces;
    };
    const Case cases[] = {
        {kShared + "/obj/misc/cube_usemtl.obj", 1, 8, 12},
        {kShared + "/ply/cube.ply", 1, 8, 12},
        {kShared + "/ply/horse_binLE_normals.ply", 1, 48485, 96966},
        {kData + "/driver/tetrahedron.obj", 1, 4, 4},
    };
    for (const Case& c : cases) {
        const DriverRun run = runDriver({"info", c.path});
        ASSERT_EQ(run.exitCode, 0) << c.path << "\n" << run.out << run.err;
        const auto out = lines(run.out);
        ASSERT_GE(out.size(), 3u) << c.path;
        EXPECT_EQ(out[0], "meshes: " + std::to_string(c.meshes)) << c.path;
        EXPECT_EQ(out[1], "vertices: " + std::to_string(c.vertices)) << c.path;
        EXPECT_EQ(out[2], "faces: " + std::to_string(c.faces)) << c.path;
        EXPECT_FALSE(run.values.at("node").empty()) << c.path;
        EXPECT_NE(run.values.at("node")[0].find("kind=\"group\""), std::string::npos) << c.path;
        EXPECT_GE(std::atof(run.value("time.import").c_str()), 0.0) << c.path;
    }
    // Materials of the OBJ's library and the face sets that use them.
    const DriverRun obj = runDriver({"info", kShared + "/obj/misc/cube_usemtl.obj"});
    ASSERT_TRUE(obj.values.count("material"));
    EXPECT_NE(obj.out.find("material=\"mtl2\""), std::string::npos);
}

TEST(Driver, JsonIsOneObjectWithTheSameTotals)
{
    QV_REQUIRE_SHARED_DATA();
    const DriverRun run = runDriver({"info", kShared + "/ply/cube.ply", "--json", "--precision", "double"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    EXPECT_NE(run.out.find("\"meshes\": 1,"), std::string::npos);
    EXPECT_NE(run.out.find("\"faces\": 12,"), std::string::npos);
    EXPECT_NE(run.out.find("\"precision\": \"double\""), std::string::npos);
}

TEST(Driver, SimplifyReachesTheTargetAndTheOutputReimportsWithIt)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string horse = kShared + "/ply/horse_binLE_normals.ply";
    struct Case {
        std::vector<std::string> target;
        long long faces;  // the face count asked for
        const char* format;
    };
    const Case cases[] = {
        {{"--faces", "5000"}, 5000, "ply"},
        {{"--percent", "10", "--precision", "double"}, 9697, "obj"},  // 10 % of 96,966, rounded
        {{"--percent", "100"}, 96966, "stl"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string out = tempDir() + "/driver_simplified_" + std::to_string(k++) + "." + c.format;
        std::vector<std::string> args = {"simplify", horse, out};
        args.insert(args.end(), c.target.begin(), c.target.end());
        const DriverRun run = runDriver(args);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.number("faces.before"), 96966);
        EXPECT_EQ(run.number("faces.target"), c.faces);
        // A step removes the faces of one vertex: the move stops at the
        // first step that reaches the target or goes below it.
        const long long after = run.number("faces.after");
        EXPECT_LE(after, c.faces);
        EXPECT_GE(after, c.faces - 4);
        for (const char* key : {"time.import", "time.build", "time.move", "time.export"})
            EXPECT_FALSE(run.value(key).empty()) << key;
        EXPECT_FALSE(run.value("joins").empty());

        const DriverRun back = runDriver({"info", out});
        ASSERT_EQ(back.exitCode, 0) << back.out;
        EXPECT_EQ(back.number("faces"), after);
        std::remove(out.c_str());
    }
}

TEST(Driver, ConvertKeepsTheFaces)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string out = tempDir() + "/driver_converted.stl";
    const DriverRun run = runDriver({"convert", kShared + "/ply/horse_binLE_normals.ply", out});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const DriverRun back = runDriver({"info", out});
    ASSERT_EQ(back.exitCode, 0) << back.out;
    EXPECT_EQ(back.number("faces"), 96966);
    std::remove(out.c_str());
}

// The exchange formats go the same roads: info names their meshes and
// materials, simplify reduces them and the result reads back.
TEST(Driver, OpensFbxDaeAnd3dsModelsAndSimplifiesThem)
{
    struct Case {
        const char* file;
        const char* mesh;      // one mesh node's name
        const char* material;  // one material's name
    };
    const Case cases[] = {
        {"/exchange/fbx/cubes_with_names.fbx", "Cube3", "Mat_Red"},
        {"/exchange/fbx/huesitos.fbx", "Cylinder", "Material.001"},
        {"/exchange/dae/teapots.DAE", "Teapot02Mesh", "_08___Default"},  // named after its mesh object
        {"/exchange/3ds/fels.3ds", "3DSMesh_0", "Default"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = kShared + c.file;
        if (!std::ifstream(path).good()) {
            const char* required = std::getenv("QV_REQUIRE_SHARED_DATA");
            if (required != nullptr && std::string(required) == "1")
                FAIL() << "missing shared model " << path;
            GTEST_SKIP() << "shared model not present: " << path;
        }
        SCOPED_TRACE(c.file);
        const DriverRun info = runDriver({"info", path});
        ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
        EXPECT_NE(info.out.find(std::string("kind=\"mesh\" id=")), std::string::npos);
        EXPECT_NE(info.out.find(std::string("name=\"") + c.mesh + "\""), std::string::npos);
        EXPECT_NE(info.out.find(std::string("material: node=")), std::string::npos);
        EXPECT_NE(info.out.find(std::string("name=\"") + c.material + "\""), std::string::npos);
        const long long faces = info.number("faces");
        ASSERT_GT(faces, 0);

        const std::string out = tempDir() + "/driver_exchange_" + std::to_string(k++) + ".obj";
        const DriverRun run = runDriver({"simplify", path, out, "--percent", "50"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.number("faces.before"), faces);
        const long long after = run.number("faces.after");
        EXPECT_LT(after, faces);
        const DriverRun back = runDriver({"info", out});
        ASSERT_EQ(back.exitCode, 0) << back.out;
        EXPECT_EQ(back.number("faces"), after);
        std::remove(out.c_str());
    }
}

// FBX and DAE are written through the exporter registry like any format.
TEST(Driver, ConvertWritesFbxAndDae)
{
    const std::string obj = kData + "/obj/cube/cube_with_materials.obj";
    for (const char* extension : {"fbx", "dae"}) {
        const std::string out = tempDir() + "/driver_converted." + extension;
        const DriverRun run = runDriver({"convert", obj, out});
        ASSERT_EQ(run.exitCode, 0) << extension << "\n" << run.out << run.err;
        const DriverRun back = runDriver({"info", out});
        ASSERT_EQ(back.exitCode, 0) << back.out;
        EXPECT_EQ(back.number("faces"), 12) << extension;
        EXPECT_NE(back.out.find("name=\"Texture\""), std::string::npos) << extension;
        std::remove(out.c_str());
    }
}

TEST(Driver, BadInputFailsWithAMessage)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string out = tempDir() + "/driver_never_written.ply";
    std::remove(out.c_str());
    const std::string files[] = {
        kData + "/driver/bad_header.ply", kData + "/driver/truncated.ply",          kShared + "/stl/broken/empty.stl",
        tempDir() + "/no_such_file.obj",  kData + "/driver/tetrahedron.unknownext", kData + "/driver",
    };
    for (const std::string& file : files)
        for (const char* command : {"info", "simplify"}) {
            std::vector<std::string> args = {command, file};
            if (std::string(command) == "simplify")
                args.insert(args.end(), {out, "--percent", "50"});
            const DriverRun run = runDriver(args);
            EXPECT_EQ(run.exitCode, 1) << command << " " << file << "\n" << run.out << run.err;
            EXPECT_FALSE(run.value("error").empty()) << file;
            EXPECT_TRUE(run.values.count("message") || !run.value("error").empty()) << file;
            EXPECT_NE(run.err.find("quorvane-driver:"), std::string::npos) << file;
        }
    std::ifstream written(out);
    EXPECT_FALSE(written.good());
}

TEST(Driver, ExportFailureExitsOne)
{
    const DriverRun run = runDriver({"convert", kData + "/driver/tetrahedron.obj", tempDir() + "/no_dir/x/out.ply"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_FALSE(run.value("error").empty());
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only regular files are read: a pipe named as the model or as its material
// library gives a message at once instead of waiting for a writer that never
// comes (a wait would end this test only at its time-out).
TEST(Driver, PipesAreRefusedAtOnce)
{
    const std::string dir = tempDir() + "/driver_pipes";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string pipe = dir + "/model.obj", library = dir + "/lib.mtl", model = dir + "/uses_pipe.obj";
    {
        std::ofstream(model) << "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    }
    const std::string makePipes = "mkfifo " + shellQuote(pipe) + " " + shellQuote(library);

    const DriverRun direct = runDriver({"info", pipe}, makePipes);
    EXPECT_EQ(direct.exitCode, 1) << direct.out << direct.err;
    EXPECT_EQ(direct.value("error"), "not a regular file (a pipe or a device): " + pipe);

    const DriverRun viaLibrary = runDriver({"info", model});
    EXPECT_EQ(viaLibrary.exitCode, 0) << viaLibrary.out << viaLibrary.err;
    EXPECT_EQ(viaLibrary.number("faces"), 1);
    bool told = false;
    const auto messages = viaLibrary.values.find("message");
    if (messages != viaLibrary.values.end())
        for (const std::string& m : messages->second)
            told = told || m.find("cannot open input file: " + library) != std::string::npos;
    EXPECT_TRUE(told) << viaLibrary.out;
    std::filesystem::remove_all(dir);
}

// A file name need not be UTF-8: a Latin-1 "é" (the lone byte E9) names a
// file the driver opens, writes and opens again.
TEST(Driver, FileNamesThatAreNotUtf8OpenAndAreWritten)
{
    const std::string dir = tempDir() + "/driver_latin1";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/t\xE9tra.obj", output = dir + "/r\xE9sultat.ply";
    std::filesystem::copy_file(kData + "/driver/tetrahedron.obj", input);
    const DriverRun info = runDriver({"info", input});
    EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_EQ(info.number("faces"), 4);
    const DriverRun convert = runDriver({"convert", input, output});
    EXPECT_EQ(convert.exitCode, 0) << convert.out << convert.err;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"r\xE9sultat.ply", "t\xE9tra.obj"}));
    const DriverRun back = runDriver({"info", output});
    EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
    EXPECT_EQ(back.number("faces"), 4);
    std::filesystem::remove_all(dir);
}

// An export that fails part way (here at the file-size limit the shell puts
// on the driver) exits 1 and leaves nothing behind: no fragment of the new
// file, and a file it was to replace keeps its contents.
TEST(Driver, AFailedWriteLeavesNothingBehind)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string dir = tempDir() + "/driver_failed_write";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string keep = dir + "/keep.ply";
    const std::string former = readBytes(kShared + "/ply/cube.ply");
    ASSERT_FALSE(former.empty());
    for (const char* name : {"keep.ply", "new.obj", "new.stl"}) {
        {
            std::ofstream(keep, std::ios::binary) << former;
        }
        // 16 blocks of 512 bytes: far less than the horse takes in any format.
        const DriverRun run =
            runDriver({"convert", kShared + "/ply/horse_binLE_normals.ply", dir + "/" + name}, "ulimit -f 16");
        EXPECT_EQ(run.exitCode, 1) << name << "\n" << run.out << run.err;
        EXPECT_FALSE(run.value("error").empty()) << name;
        EXPECT_TRUE(readBytes(keep) == former) << name << ": the former file was changed";
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"keep.ply"}) << name;
    }
    std::filesystem::remove_all(dir);
}

// A target that may not be replaced is refused before anything is written,
// with the reason: a pipe (whose open would wait for a reader for ever), and
// a link to a device. Nothing is made beside them.
TEST(Driver, TargetsThatAreNotRegularFilesAreRefused)
{
    const std::string dir = tempDir() + "/driver_special_targets";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string pipe = dir + "/out.ply", device = dir + "/null.stl";
    std::filesystem::create_symlink("/dev/null", device);
    for (const std::string& target : {pipe, device}) {
        const DriverRun run = runDriver({"convert", kData + "/driver/tetrahedron.obj", target},
                                        target == pipe ? "mkfifo " + shellQuote(pipe) : "", "timeout 120");
        EXPECT_EQ(run.exitCode, 1) << target << "\n" << run.out << run.err;
        EXPECT_EQ(run.value("message"), " Importer error: cannot replace " + target + ": Not a regular file");
        EXPECT_EQ(run.value("error"), "export failed: " + target);
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"null.stl", "out.ply"}));
    EXPECT_FALSE(std::filesystem::is_regular_file(pipe));
    std::filesystem::remove_all(dir);
}

// Standard error repeats the reason of a failure with the escapes of
// standard output: what a file name holds never reaches the terminal as a
// control sequence or a line break.
TEST(Driver, TheErrorLineEscapesControlCharacters)
{
    const std::string missing = tempDir() + "/no\x1b]0;title\x07name\nsecond line\x1b[2J.obj";
    const std::string shown = tempDir() + "/no\\u001b]0;title\\u0007name\\nsecond line\\u001b[2J.obj";
    const DriverRun run = runDriver({"info", missing});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "quorvane-driver: cannot open the file: " + shown + "\n");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    const DriverRun usage = runDriver({"info", "a.obj", "--\x1b[31mred"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err.rfind("quorvane-driver: unknown option for this command: --\\u001b[31mred\n", 0), 0u)
        << usage.err;
}

// Ended by a signal while it writes (Ctrl-C, a kill, a closed terminal),
// the driver removes the hidden file it was writing: nothing is left beside
// the target. The driver is stopped once that file is seen, so the signal
// surely arrives while it is there; a run that finished before it could be
// stopped is tried again.
TEST(Driver, ASignalDuringAnExportLeavesNothingBehind)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string dir = tempDir() + "/driver_signal";
    for (const char* signal : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal);
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir + "/out");
            const std::string pidFile = dir + "/pid";
            // The driver runs in a shell that tells how it ended; it writes its
            // process id first (the shell it replaces has the same). The
            // signals start with their default actions, whatever the test
            // was started with (a command in the background of a shell
            // ignores SIGINT).
            const std::string command = "env --default-signal sh -c 'echo $$ >\"$0\"; exec \"$@\"' " +
                                        shellQuote(pidFile) + " " + shellQuote(kDriver) + " convert " +
                                        shellQuote(kShared + "/ply/dragon_vrip_binLE.ply") + " " +
                                        shellQuote(dir + "/out/dragon.obj") + " >/dev/null 2>&1; echo $?";
            std::future<std::string> ended = std::async(std::launch::async, [&] {
                std::string out;
                if (FILE* shell = ::popen(command.c_str(), "r")) {
                    char buffer[256];
                    std::size_t n;
                    while ((n = std::fread(buffer, 1, sizeof buffer, shell)) > 0)
                        out.append(buffer, n);
                    ::pclose(shell);
                }
                return out;
            });
            // Wait for the hidden file, then stop the driver where it is.
            bool stopped = false;
            std::string pid;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!stopped && ended.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
                   std::chrono::steady_clock::now() < deadline) {
                if (pid.empty())
                    std::ifstream(pidFile) >> pid;
                if (pid.empty())
                    continue;
                const std::vector<std::string> files = filesIn(dir + "/out");
                if (files.empty() || files[0].rfind(".dragon.obj.part-", 0) != 0)
                    continue;
                ASSERT_EQ(std::system(("kill -STOP " + pid).c_str()), 0);
                stopped = true;
            }
            if (!stopped) {
                ended.wait();
                continue;
            }
            const std::vector<std::string> held = filesIn(dir + "/out");
            caught = !held.empty() && held[0].rfind(".dragon.obj.part-", 0) == 0;
            EXPECT_EQ(std::system(("kill -" + std::string(signal) + " " + pid + "; kill -CONT " + pid).c_str()), 0);
            const std::string status = ended.get();
            if (caught) {
                const int expected = 128 + (std::string(signal) == "TERM" ? 15 : std::string(signal) == "INT" ? 2 : 1);
                EXPECT_EQ(status, std::to_string(expected) + "\n") << "the driver ends by the signal";
                EXPECT_EQ(filesIn(dir + "/out"), std::vector<std::string>{});
            }
        }
        EXPECT_TRUE(caught) << "the driver was never stopped while it wrote";
    }
    std::filesystem::remove_all(dir);
}

// A flat grid of n x n squares, two triangles each, whose middle point is
// given the coordinate z (a text, for the text formats).
struct Grid {
    static constexpr int n = 8;
    static constexpr int side = n + 1;
    static constexpr int middle = (side * side) / 2;
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    Grid()
    {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                points.push_back({float(x), float(y), 0.0f});
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int a = y * side + x;
                triangles.push_back({a, a + 1, a + side + 1});
                triangles.push_back({a, a + side + 1, a + side});
            }
    }
    std::string pointText(int i, const std::string& z) const
    {
        const auto& p = points[std::size_t(i)];
        return std::to_string(int(p[0])) + " " + std::to_string(int(p[1])) + " " + (i == middle ? z : "0");
    }
};

template <typename T>
void putBinary(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A 3DS chunk: its id, its length (header included) and its content.
std::string chunk3ds(std::uint16_t id, const std::string& content)
{
    std::string out;
    putBinary(out, id);
    putBinary(out, std::uint32_t(6 + content.size()));
    return out + content;
}

// The grid in the given format, with the middle point's z as text for the
// text formats and as the float zValue for the binary ones.
std::string gridFile(const std::string& format, const std::string& z, float zValue)
{
    const Grid g;
    const int count = int(g.points.size());
    std::string out;
    if (format == "obj") {
        for (int i = 0; i < count; ++i)
            out += "v " + g.pointText(i, z) + "\n";
        for (const auto& t : g.triangles)
            out += "f " + std::to_string(t[0] + 1) + " " + std::to_string(t[1] + 1) + " " + std::to_string(t[2] + 1) +
                   "\n";
    } else if (format == "ascii.ply" || format == "binary.ply") {
        const bool binary = format == "binary.ply";
        out = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") + " 1.0\nelement vertex " +
              std::to_string(count) + "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
              std::to_string(g.triangles.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
        for (int i = 0; i < count; ++i) {
            if (!binary) {
                out += g.pointText(i, z) + "\n";
                continue;
            }
            putBinary(out, g.points[std::size_t(i)][0]);
            putBinary(out, g.points[std::size_t(i)][1]);
            putBinary(out, i == Grid::middle ? zValue : 0.0f);
        }
        for (const auto& t : g.triangles) {
            if (!binary) {
                out += "3 " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
                continue;
            }
            putBinary(out, std::uint8_t(3));
            for (int k : t)
                putBinary(out, std::int32_t(k));
        }
    } else if (format == "stl") {
        out.assign(80, ' ');
        putBinary(out, std::uint32_t(g.triangles.size()));
        for (const auto& t : g.triangles) {
            for (int k = 0; k < 3; ++k)
                putBinary(out, k == 2 ? 1.0f : 0.0f);
            for (int k : t) {
                putBinary(out, g.points[std::size_t(k)][0]);
                putBinary(out, g.points[std::size_t(k)][1]);
                putBinary(out, k == Grid::middle ? zValue : 0.0f);
            }
            putBinary(out, std::uint16_t(0));
        }
    } else if (format == "wrl") {
        out = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [\n";
        for (int i = 0; i < count; ++i)
            out += g.pointText(i, z) + ",\n";
        out += "] } coordIndex [\n";
        for (const auto& t : g.triangles)
            out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + " -1\n";
        out += "] } }\n";
    } else if (format == "dae") {
        std::string positions, indices;
        for (int i = 0; i < count; ++i)
            positions += g.pointText(i, z) + " ";
        for (const auto& t : g.triangles)
            indices += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + " ";
        out =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
            "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Z_UP</up_axis></asset>\n"
            "<library_geometries><geometry id=\"grid\" name=\"grid\"><mesh>\n"
            "<source id=\"grid-positions\"><float_array id=\"grid-array\" count=\"" +
            std::to_string(3 * count) + "\">" + positions +
            "</float_array>\n"
            "<technique_common><accessor source=\"#grid-array\" count=\"" +
            std::to_string(count) +
            "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
            "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
            "<vertices id=\"grid-vertices\"><input semantic=\"POSITION\" source=\"#grid-positions\"/></vertices>\n"
            "<triangles count=\"" +
            std::to_string(g.triangles.size()) +
            "\"><input semantic=\"VERTEX\" source=\"#grid-vertices\" offset=\"0\"/><p>" + indices +
            "</p></triangles>\n"
            "</mesh></geometry></library_geometries>\n"
            "<library_visual_scenes><visual_scene id=\"scene\" name=\"scene\">"
            "<node id=\"grid-node\" name=\"grid\"><instance_geometry url=\"#grid\"/></node>"
            "</visual_scene></library_visual_scenes>\n"
            "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    } else if (format == "3ds") {
        std::string vertices, faces;
        putBinary(vertices, std::uint16_t(count));
        for (int i = 0; i < count; ++i) {
            putBinary(vertices, g.points[std::size_t(i)][0]);
            putBinary(vertices, g.points[std::size_t(i)][1]);
            putBinary(vertices, i == Grid::middle ? zValue : 0.0f);
        }
        putBinary(faces, std::uint16_t(g.triangles.size()));
        for (const auto& t : g.triangles) {
            for (int k : t)
                putBinary(faces, std::uint16_t(k));
            putBinary(faces, std::uint16_t(7));
        }
        const std::string mesh = chunk3ds(0x4100, chunk3ds(0x4110, vertices) + chunk3ds(0x4120, faces));
        out = chunk3ds(0x4D4D, chunk3ds(0x3D3D, chunk3ds(0x4000, std::string("grid", 5) + mesh)));
    }
    return out;
}

// A coordinate that is not a finite number never reaches the engine: every
// reader refuses it with a message, by its own rule (the coordinate set to
// 0, the facet or the corner dropped, or the whole file refused), so the
// model still reduces and what is written holds finite numbers only.
TEST(Driver, CoordinatesThatAreNotFiniteNeverReachTheEngine)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* format;
        const char* z;
        float zValue;
        const char* refusal;  // the error of a file refused whole, else null
    };
    const Case cases[] = {
        {"obj", "inf", 0, nullptr},
        {"obj", "nan", 0, nullptr},
        {"ascii.ply", "-inf", 0, nullptr},
        {"binary.ply", "", inf, nullptr},
        {"binary.ply", "", nan, nullptr},
        {"stl", "", -inf, nullptr},
        {"stl", "", nan, nullptr},
        {"dae", "inf", 0, nullptr},
        {"dae", "nan", 0, nullptr},
        {"3ds", "", inf, nullptr},
        {"3ds", "", nan, nullptr},
        {"wrl", "1e999", 0, "'1e999': number out of range"},
        {"wrl", "nan", 0, "'nan': number out of range"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.z + " " + std::to_string(c.zValue));
        const std::string extension =
            std::strrchr(c.format, '.') != nullptr ? std::strrchr(c.format, '.') + 1 : c.format;
        const std::string input = tempDir() + "/driver_badnum_" + std::to_string(k) + "." + extension;
        const std::string output = tempDir() + "/driver_badnum_" + std::to_string(k++) + "_out.obj";
        std::ofstream(input, std::ios::binary) << gridFile(c.format, c.z, c.zValue);
        const DriverRun run = runDriver({"simplify", input, output, "--percent", "50"});
        std::remove(input.c_str());
        std::ifstream written(output, std::ios::binary);
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
            EXPECT_FALSE(written.good());
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(run.values.count("message")) << run.out;
        const long long before = run.number("faces.before");
        const long long after = run.number("faces.after");
        EXPECT_GT(before, 100);
        EXPECT_GT(after, 0);
        EXPECT_LE(after, (before + 1) / 2 + 4) << run.out;
        std::stringstream text;
        text << written.rdbuf();
        for (const char* word : {"inf", "nan"})
            EXPECT_EQ(text.str().find(word), std::string::npos) << word;
        const DriverRun back = runDriver({"info", output});
        EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
        EXPECT_EQ(back.number("faces"), after);
        std::remove(output.c_str());
    }
}

// Points that are finite in the file but not where the scene places them
// (a transform scaling them beyond the range of float) are refused before
// anything is written; points far out but finite give facet normals that
// are finite unit vectors.
TEST(Driver, NothingNotFiniteIsWritten)
{
    const std::string scaled = tempDir() + "/driver_scaled.wrl";
    std::ofstream(scaled) << "#VRML V2.0 utf8\nTransform { scale 1e30 1e30 1e30 children [ Shape { geometry "
                             "IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1e20 0 0, 0 1e20 0 ] } "
                             "coordIndex [ 0 1 2 -1 ] } } ] }\n";
    for (const char* extension : {"obj", "stl", "ply", "dae"}) {
        SCOPED_TRACE(extension);
        const std::string out = tempDir() + "/driver_scaled_out." + extension;
        const DriverRun run = runDriver({"convert", scaled, out});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("the model has points that are not finite numbers where the scene places them"),
                  std::string::npos)
            << run.out;
        EXPECT_FALSE(std::ifstream(out).good());
        std::remove(out.c_str());
    }
    std::remove(scaled.c_str());

    const std::string far = tempDir() + "/driver_far.obj";
    std::ofstream(far) << "v 0 0 0\nv 3e38 0 0\nv 0 3e38 0\nv 0 0 3e38\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    const std::string out = tempDir() + "/driver_far_out.stl";
    const DriverRun run = runDriver({"convert", far, out});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::ifstream stl(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(stl)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 84u + 4u * 50u);
    const float third = float(1.0 / std::sqrt(3.0));
    const std::array<float, 3> expected[4] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {third, third, third}};
    for (int f = 0; f < 4; ++f) {
        float normal[3];
        std::memcpy(normal, bytes.data() + 84 + 50 * f, sizeof normal);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(normal[k], expected[f][k], 1e-6) << "facet " << f;
    }
    std::remove(far.c_str());
    std::remove(out.c_str());
}

TEST(Driver, CheckTellsWatertight)
{
    const DriverRun closed = runDriver({"check", kData + "/driver/tetrahedron.obj"});
    const DriverRun open = runDriver({"check", kData + "/driver/open_triangle.obj"});
    ASSERT_EQ(closed.exitCode, 0) << closed.out;
    EXPECT_EQ(closed.value("watertight"), "yes");
    EXPECT_EQ(closed.number("boundary.edges"), 0);
    ASSERT_EQ(open.exitCode, 0) << open.out;
    EXPECT_EQ(open.value("watertight"), "no");
    EXPECT_EQ(open.number("boundary.edges"), 3);
}

// A model without faces (points alone, or faces the reader does not take)
// is no result: every command exits 1 and says so, check gives no verdict
// and nothing is written.
TEST(Driver, AModelWithoutFacesFailsEveryCommand)
{
    const std::string dir = tempDir() + "/driver_no_faces";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/out.obj";
    const std::vector<std::vector<std::string>> commands = {
        {"info"}, {"check"}, {"convert", out}, {"simplify", out, "--percent", "50"}, {"repair", out, "--weld", "0"},
    };
    for (const auto& command : commands) {
        std::vector<std::string> args = {command.front(), kData + "/driver/points.ply"};
        args.insert(args.end(), command.begin() + 1, command.end());
        const DriverRun run = runDriver(args);
        EXPECT_EQ(run.exitCode, 1) << command.front() << "\n" << run.out << run.err;
        EXPECT_EQ(run.value("error"), "the model has no faces (4 vertices were read)") << command.front();
        EXPECT_EQ(run.values.count("watertight"), 0u) << command.front();
        EXPECT_EQ(run.values.count("faces.written"), 0u) << command.front();
        EXPECT_TRUE(filesIn(dir).empty()) << command.front();
    }
    // info still tells what was read.
    const DriverRun info = runDriver({"info", kData + "/driver/points.ply"});
    EXPECT_EQ(info.number("vertices"), 4);
    EXPECT_EQ(info.number("faces"), 0);
    std::filesystem::remove_all(dir);
}

// A damaged binary STL (coordinates near 1e29 beside ones near 1): the
// joins before a build leave none of its four faces. That is a failure,
// and no empty file is written.
TEST(Driver, ASimplificationLeftWithoutFacesFails)
{
    const std::string out = tempDir() + "/driver_no_faces_left.obj";
    std::remove(out.c_str());
    const DriverRun run = runDriver({"simplify", kData + "/stl/multiWordName.bin.stl", out, "--percent", "50"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.number("faces.after"), 0);
    EXPECT_EQ(run.value("error"), "no faces are left to write");
    EXPECT_EQ(run.values.count("faces.written"), 0u);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A UV sphere of `segments` segments and segments / 2 rings, textured by
// latitude and longitude: each triangle at a pole has its own texture
// coordinate there, so a pole becomes a ring of `segments` copies.
std::string uvSphereObj(int segments)
{
    const int rings = segments / 2;
    const double pi = std::acos(-1.0);
    std::string text = "v 0 0 1\nv 0 0 -1\n";
    char line[128];
    for (int r = 1; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const double theta = pi * r / rings, phi = 2.0 * pi * s / segments;
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", std::sin(theta) * std::cos(phi),
                          std::sin(theta) * std::sin(phi), std::cos(theta));
            text.append(line);
        }
    }
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s <= segments; ++s) {
            std::snprintf(line, sizeof line, "vt %.9g %.9g\n", double(s) / segments, 1.0 - double(r) / rings);
            text.append(line);
        }
    }
    const auto v = [&](int r, int s) { return r == 0 ? 1 : r == rings ? 2 : 3 + (r - 1) * segments + s % segments; };
    const auto t = [&](int r, int s) { return 1 + r * (segments + 1) + s; };
    const auto face = [&](std::array<std::array<int, 2>, 3> corners) {
        text.append("f");
        for (const auto& [r, s] : corners) {
            std::snprintf(line, sizeof line, " %d/%d", v(r, s), t(r, s));
            text.append(line);
        }
        text.append("\n");
    };
    for (int s = 0; s < segments; ++s) {
        face({{{0, s}, {1, s}, {1, s + 1}}});
        face({{{rings, s}, {rings - 1, s + 1}, {rings - 1, s}}});
    }
    for (int r = 1; r + 1 < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            face({{{r, s}, {r + 1, s}, {r + 1, s + 1}}});
            face({{{r, s}, {r + 1, s + 1}, {r, s + 1}}});
        }
    }
    return text;
}

// Next to a pole, a vertex's open fan ends on two copies of the pole, and
// its removal asks whether an edge joins any copy of one end to any copy of
// the other. The answer must not depend on how many copies the pole has:
// a sphere whose poles have more copies than a seam ever has loses vertices
// next to its poles as a sphere with few does.
TEST(Driver, VerticesNextToAPoleOfManyTextureCopiesCanGo)
{
    for (const int segments : {16, 48}) {
        SCOPED_TRACE(segments);
        const std::string in = tempDir() + "/driver_uv_sphere_" + std::to_string(segments) + ".obj";
        const std::string out = tempDir() + "/driver_uv_sphere_" + std::to_string(segments) + "_out.obj";
        std::ofstream(in) << uvSphereObj(segments);
        const DriverRun run = runDriver({"simplify", in, out, "--percent", "20"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const double nextToPole = std::cos(std::acos(-1.0) / (segments / 2));
        int north = 0, south = 0;
        std::ifstream written(out);
        std::string line;
        while (std::getline(written, line)) {
            double x, y, z;
            if (std::sscanf(line.c_str(), "v %lf %lf %lf", &x, &y, &z) != 3)
                continue;
            north += std::fabs(z - nextToPole) < 1e-5 ? 1 : 0;
            south += std::fabs(z + nextToPole) < 1e-5 ? 1 : 0;
        }
        EXPECT_GT(north, 0);
        EXPECT_LT(north, segments);
        EXPECT_LT(south, segments);
        std::remove(in.c_str());
        std::remove(out.c_str());
        std::remove((out.substr(0, out.size() - 4) + ".mtl").c_str());
    }
}

// An n x n grid whose vertex (i, j) lies on the i (j + 1) mod 7-th of seven
// positions, every vertex apart in the file: the join makes seven vertices
// where thousands of pieces of the grid meet, each piece a fan of its own.
std::string gridOnSevenPositionsObj(int n)
{
    static const char* const kPositions[7] = {"0 0 0", "1 0 0", "0 1 0", "0 0 1", "1 1 0", "1 0 1", "0 1 1"};
    std::string text;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            text.append("v ");
            text.append(kPositions[i * (j + 1) % 7]);
            text.push_back('\n');
        }
    }
    char line[96];
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 1, d = c + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
            text.append(line);
        }
    }
    return text;
}

// The grid on seven positions, joined and simplified. In the join, each cut
// of a face at one of the seven vertices looked for its fan among all the
// vertex's fans, and the faces compacted afterwards looked for their
// registrations the same way: 720,000 faces took six minutes to join. In
// the build, the rating of a vertex next to two of the seven asked whether
// an edge joins them by walking the corners of one, every time the answer
// was no: minutes more. The bound only stops a run that went one of those
// ways; each command takes a few seconds.
TEST(Driver, AModelOfManyVerticesOnFewPositionsJoinsAndSimplifies)
{
    const std::string in = tempDir() + "/driver_grid_on_seven_positions.obj";
    const std::string out = tempDir() + "/driver_grid_on_seven_positions_out.obj";
    std::ofstream(in) << gridOnSevenPositionsObj(600);
    const std::vector<std::string> commands[] = {{"repair", in, out, "--weld", "0"},
                                                 {"simplify", in, out, "--percent", "10"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        const DriverRun run = runDriver(command, "", "timeout 120");
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_GT(run.number("faces.written"), 0);
        std::remove(out.c_str());
    }
    std::remove(in.c_str());
}

// A copy of a file with 32 bytes changed, as a fuzzer changes them: for each,
// a position (modulo the size) and a byte drawn from std::mt19937(seed).
std::string damagedCopy(const std::string& path, std::uint32_t seed, const std::string& name)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 rng(seed);
    for (int k = 0; k < 32 && !bytes.empty(); ++k) {
        const std::size_t at = std::size_t(rng()) % bytes.size();
        bytes[at] = char(rng() & 0xFFu);
    }
    const std::string out = tempDir() + "/" + name;
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// Models whose coordinates spread over the whole float range: copies of the
// bunny STL and the dragon PLY whose changed bytes put coordinates of both
// signs near the largest float on one axis (the seeds were found by looking
// for such copies; each took seconds to minutes to join), the bunny moved in
// text mode (every LF byte made CR LF) and 20,000 separate triangles at
// random float bit patterns. Each command ends with its result. The joins'
// tolerance is a share of a radius near the largest float, so a model of
// several parts joins into one vertex and leaves nothing to write; the
// bunny, one part whose edges are all within the tolerance, keeps its faces.
TEST(Driver, ModelsSpreadOverTheFloatRangeEndWithTheirResult)
{
    const std::string bunny = kShared + "/stl/bunny.bin.stl";
    const std::string dragon = kShared + "/ply/dragon_vrip_binLE.ply";
    QV_REQUIRE_SHARED_FILE(bunny);
    QV_REQUIRE_SHARED_FILE(dragon);
    std::vector<std::pair<std::string, bool>> models;  // path, whether faces are left
    for (const std::uint32_t seed : {14209u, 26191u, 34995u})
        models.emplace_back(damagedCopy(bunny, seed, "bunny_" + std::to_string(seed) + ".stl"), true);
    for (const std::uint32_t seed : {6898u, 10945u, 34226u})
        models.emplace_back(damagedCopy(dragon, seed, "dragon_" + std::to_string(seed) + ".ply"), false);
    {
        std::ifstream in(bunny, std::ios::binary);
        std::string textMode;
        for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
            if (*it == '\n')
                textMode.push_back('\r');
            textMode.push_back(*it);
        }
        const std::string path = tempDir() + "/bunny_text_mode.stl";
        std::ofstream(path, std::ios::binary) << textMode;
        models.emplace_back(path, false);
    }
    {
        std::mt19937 rng(20000);
        std::string obj;
        char number[32];
        for (int v = 0; v < 60000; ++v) {
            obj += "v";
            for (int a = 0; a < 3; ++a) {
                float x;
                do {
                    const std::uint32_t bits = std::uint32_t(rng());
                    std::memcpy(&x, &bits, sizeof x);
                } while (!std::isfinite(x));
                const auto end = std::to_chars(number, number + sizeof number, x).ptr;
                obj += " " + std::string(number, end);
            }
            obj += "\n";
        }
        for (int f = 0; f < 20000; ++f)
            obj += "f " + std::to_string(3 * f + 1) + " " + std::to_string(3 * f + 2) + " " +
                   std::to_string(3 * f + 3) + "\n";
        const std::string path = tempDir() + "/random_triangles.obj";
        std::ofstream(path, std::ios::binary) << obj;
        models.emplace_back(path, false);
    }
    const std::string out = tempDir() + "/driver_spread.ply";
    for (const auto& [path, facesLeft] : models) {
        for (const bool repair : {false, true}) {
            SCOPED_TRACE(path + (repair ? ": repair" : ": simplify"));
            std::remove(out.c_str());
            const DriverRun run = repair ? runDriver({"repair", path, out, "--weld", "0.01%", "--tjunctions"})
                                         : runDriver({"simplify", path, out, "--percent", "50"});
            if (facesLeft) {
                EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
                EXPECT_GT(run.number("faces.written"), 0);
                EXPECT_EQ(run.number("faces.written"), run.number("faces.after"));
            } else {
                EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
                EXPECT_EQ(run.value("error"), "no faces are left to write");
                EXPECT_FALSE(std::filesystem::exists(out));
            }
            if (repair) {
                EXPECT_FALSE(run.value("weld.joined").empty());
            }
        }
    }
}

TEST(Driver, FacesInAnElementNotReadAreNamed)
{
    const std::string strips = kShared + "/ply/cow_binLE_tristrips.ply";
    QV_REQUIRE_SHARED_FILE(strips);
    const std::string out = tempDir() + "/driver_strips.ply";
    std::remove(out.c_str());
    for (const char* command : {"check", "simplify"}) {
        std::vector<std::string> args = {command, strips};
        if (std::string(command) == "simplify")
            args.insert(args.end(), {out, "--percent", "50"});
        const DriverRun run = runDriver(args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.values.count("message") ? run.values.at("message") : std::vector<std::string>{},
                  std::vector<std::string>{"ply Importer error: element tristrips was not read: faces come only from "
                                           "the vertex_indices list of the face element"});
        EXPECT_EQ(run.value("error"), "the model has no faces (2903 vertices were read)");
        EXPECT_EQ(run.value("watertight"), "");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A mesh shown by several nodes (VRML's DEF and USE) is one mesh to the
// hierarchy and one copy per node in a file: info counts the copies, and
// an export tells the faces it wrote beside the hierarchy's own count.
TEST(Driver, InstancesAreCountedAsTheFileHoldsThem)
{
    const std::string cubes = kData + "/driver/three_cubes.wrl";
    const DriverRun info = runDriver({"info", cubes});
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_EQ(info.number("meshes"), 1);
    EXPECT_EQ(info.number("instances"), 3);
    EXPECT_EQ(info.number("vertices"), 24);
    EXPECT_EQ(info.number("faces"), 36);
    EXPECT_EQ(info.values.at("mesh"),
              std::vector<std::string>{"index=0 name=\"\" vertices=8 faces=12 faceSets=0 precision=\"single\""});

    const std::string out = tempDir() + "/driver_cubes.obj";
    const DriverRun convert = runDriver({"convert", cubes, out});
    ASSERT_EQ(convert.exitCode, 0) << convert.out << convert.err;
    EXPECT_EQ(convert.number("faces"), 36);
    EXPECT_EQ(convert.number("faces.written"), 36);
    EXPECT_EQ(runDriver({"info", out}).number("faces"), 36);

    const DriverRun simplify = runDriver({"simplify", cubes, out, "--faces", "6"});
    ASSERT_EQ(simplify.exitCode, 0) << simplify.out << simplify.err;
    EXPECT_EQ(simplify.number("faces.before"), 12);
    const long long after = simplify.number("faces.after");
    EXPECT_GE(after, 1);
    EXPECT_LE(after, 6);
    EXPECT_EQ(simplify.number("faces.written"), 3 * after);
    EXPECT_EQ(runDriver({"info", out}).number("faces"), 3 * after);
    std::remove(out.c_str());
}

// The figures of repair are those of the file it writes: a weld leaves the
// vertices that still have faces (their former slots are not counted), and
// T-junction elimination counts the edges it split, which add faces and no
// vertex.
TEST(Driver, RepairFiguresAreThoseOfTheFileWritten)
{
    const std::string out = tempDir() + "/driver_repair_figures.ply";
    std::remove(out.c_str());
    const DriverRun weld = runDriver({"repair", kData + "/driver/tetrahedron_soup.obj", out, "--weld", "0.0001%"});
    ASSERT_EQ(weld.exitCode, 0) << weld.out << weld.err;
    EXPECT_EQ(weld.number("vertices.before"), 12);
    EXPECT_EQ(weld.number("vertices.after"), 4);
    const DriverRun welded = runDriver({"info", out});
    EXPECT_EQ(welded.number("vertices"), 4);
    EXPECT_EQ(welded.number("faces"), 4);
    EXPECT_EQ(runDriver({"check", out}).value("watertight"), "yes");

    const DriverRun split = runDriver({"repair", kData + "/driver/tjunction.obj", out, "--tjunctions"});
    ASSERT_EQ(split.exitCode, 0) << split.out << split.err;
    EXPECT_EQ(split.number("tjunctions.edges_split"), 1);
    EXPECT_EQ(split.values.count("tjunctions.vertices_added"), 0u);
    EXPECT_EQ(split.number("faces.after"), 4);
    EXPECT_EQ(split.number("vertices.after"), 5);
    const DriverRun back = runDriver({"info", out});
    EXPECT_EQ(back.number("vertices"), 5);
    EXPECT_EQ(back.number("faces"), 4);
    std::remove(out.c_str());
}

TEST(Driver, RepairRunsEveryPass)
{
    QV_REQUIRE_SHARED_DATA();
    const std::string out = tempDir() + "/driver_repaired.ply";
    const std::vector<std::vector<std::string>> passes = {
        {"--weld", "0.0001%", "--order"},
        {"--tjunctions", "--order"},
        {"--normals", "45"},
    };
    for (const auto& pass : passes) {
        std::remove(out.c_str());
        std::vector<std::string> args = {"repair", kShared + "/stl/Spider_binary.stl", out};
        args.insert(args.end(), pass.begin(), pass.end());
        const DriverRun run = runDriver(args);
        const std::string shown = pass.front();
        ASSERT_EQ(run.exitCode, 0) << shown << "\n" << run.out << run.err;
        if (run.values.count("order")) {
            EXPECT_EQ(run.value("order"), "yes") << shown;
        }
        const DriverRun back = runDriver({"info", out});
        EXPECT_EQ(back.number("faces"), run.number("faces.after")) << shown;
        std::remove(out.c_str());
    }
}

}  // namespace

// A scene file of a few kilobytes in which each level shows the level below
// twice through USE: a grid of `quads` x `quads` quads (two faces each),
// shown 2^(levels + 1) - 1 times (every level's DEF is shown too). The export is refused before its file is created,
// with the count and the limit, at the default limit of 50,000,000 faces and at one given on the command line.
std::string writeDoublingScene(const std::string& path, int quads, int levels)
{
    std::ofstream out(path, std::ios::binary);
    out << "#VRML V2.0 utf8\nDEF L0 Transform { children [ Shape { geometry IndexedFaceSet {\n"
           "  coord Coordinate { point [";
    for (int y = 0; y <= quads; ++y)
        for (int x = 0; x <= quads; ++x)
            out << ' ' << x << ' ' << y << " 0,";
    out << " ] }\n  coordIndex [";
    for (int y = 0; y < quads; ++y)
        for (int x = 0; x < quads; ++x) {
            const int a = y * (quads + 1) + x;
            out << ' ' << a << ' ' << a + 1 << ' ' << a + quads + 2 << ' ' << a + quads + 1 << " -1,";
        }
    out << " ]\n} } ] }\n";
    for (int i = 1; i <= levels; ++i)
        out << "DEF L" << i << " Transform { children [ USE L" << i - 1 << " Transform { translation 0 0 " << i
            << " children [ USE L" << i - 1 << " ] } ] }\n";
    return path;
}

TEST(Driver, AnExportOfTooManyInstancedFacesIsRefusedBeforeItsFileIsCreated)
{
    const struct {
        int quads, levels;
        std::vector<std::string> extra;
        const char* count;
        const char* limit;
    } cases[] = {
        {45, 13, {}, "66351150", "50000000"},
        {2, 11, {"--max-export-faces", "32759"}, "32760", "32759"},
    };
    const std::string scene = tempDir() + "/driver_doubling.wrl";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.levels);
        writeDoublingScene(scene, k.quads, k.levels);
        for (const char* ext : {".obj", ".ply", ".stl"}) {
            const std::string out = tempDir() + "/driver_doubling" + ext;
            std::remove(out.c_str());
            std::vector<std::string> args = {"convert", scene, out};
            args.insert(args.end(), k.extra.begin(), k.extra.end());
            const DriverRun run = runDriver(args);
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_NE(run.out.find(std::string("too many faces to export: ") + k.count + " faces, the limit is " +
                                   k.limit),
                      std::string::npos)
                << run.out;
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(std::filesystem::exists(tempDir() + "/driver_doubling.mtl"));
        }
    }
    // Within the limit the instances are written as before.
    writeDoublingScene(scene, 2, 11);
    const std::string out = tempDir() + "/driver_doubling.obj";
    const DriverRun run = runDriver({"convert", scene, out, "--max-export-faces", "32760"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.number("faces.written"), 32760);
    std::remove(out.c_str());
    std::remove((tempDir() + "/driver_doubling.mtl").c_str());
    std::remove(scene.c_str());
}

// The limit guards against instancing alone: a model whose faces, each mesh
// once, pass the limit is written whole (the generated grid of 8 faces at a
// limit of 7, the horse of 96,966 faces at 90,000).
TEST(Driver, AModelPastTheFaceLimitWithoutInstancesIsWritten)
{
    const std::string grid = writeDoublingScene(tempDir() + "/driver_grid.wrl", 2, 0);
    const std::string horse = kShared + "/ply/horse_binLE_normals.ply";
    const struct {
        std::string input;
        const char* limit;
        long long faces;
    } cases[] = {
        {grid, "7", 8},
        {horse, "90000", 96966},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.input == horse)
            QV_REQUIRE_SHARED_FILE(horse);
        for (const char* ext : {".obj", ".ply", ".stl"}) {
            const std::string out = tempDir() + "/driver_unlimited" + ext;
            std::remove(out.c_str());
            const DriverRun run = runDriver({"convert", c.input, out, "--max-export-faces", c.limit});
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(run.number("faces.written"), c.faces);
            EXPECT_EQ(runDriver({"info", out}).number("faces"), c.faces);
            std::remove(out.c_str());
        }
    }
    std::remove((tempDir() + "/driver_unlimited.mtl").c_str());
    std::remove(grid.c_str());
}

// The diffuse texture path of the material `name` of the model in file, as
// the program opens it (in this process, whose current folder is none of the
// test's); empty when there is none.
std::string texturePathOfMaterial(const std::string& file, const char* name)
{
    DocumentCore document;
    if (!document.recreateEngine(false))
        return std::string();
    ImportTask task(document, utf8ToWide(file.c_str()));
    task.run();
    if (task.result == nullptr)
        return std::string();
    for (SceneIterator it(task.result); it.current != nullptr; it.next()) {
        if (it.current->tag != node_tags::Materials)
            continue;
        const MaterialsNode& node = *static_cast<const MaterialsNode*>(it.current);
        for (std::uint32_t i = 0; i < node.materials.count; ++i) {
            const Material* m = node.materials.items[i];
            if (m->name.equals(name) && m->diffuseMap != nullptr)
                return std::string(m->diffuseMap->path.c_str(), m->diffuseMap->path.length());
        }
    }
    return std::string();
}

// A textured model named relative to the current folder and converted from
// there into another folder: the files written name the texture so that it
// is found from their own folder (the MTL relative to it), and they open
// with their texture from any current folder.
TEST(Driver, ConvertedTexturesAreFoundFromTheWrittenFile)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(tempDir()) / "driver-textures";
    fs::remove_all(root);
    for (const char* folder : {"src", "elsewhere", "out/deep"})
        fs::create_directories(root / folder);
    std::ofstream(root / "src/model.obj") << "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Painted\n"
                                             "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    std::ofstream(root / "src/model.mtl") << "newmtl Painted\nKd 1 1 1\nmap_Kd tex.png\n";
    std::ofstream(root / "src/tex.png") << "texels";
    const fs::path texture = root / "src/tex.png";
    const std::string fromElsewhere = "cd " + shellQuote((root / "elsewhere").string());
    // The output named absolutely and relative to the current folder.
    for (const std::string& stem : {(root / "out/deep/c").string(), std::string("../out/deep/r")}) {
        for (const char* extension : {".obj", ".dae", ".fbx"}) {
            const std::string out = stem + extension;
            SCOPED_TRACE(out);
            const DriverRun run = runDriver({"convert", "../src/model.obj", out}, fromElsewhere);
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            const fs::path written = fs::path(out).is_absolute() ? fs::path(out) : root / "elsewhere" / out;
            const std::string found = texturePathOfMaterial(written.string(), "Painted");
            std::error_code error;
            EXPECT_TRUE(fs::equivalent(found, texture, error)) << "the texture is found as '" << found << "'";
            if (std::string(extension) == ".obj") {
                const fs::path library = fs::path(written).replace_extension(".mtl");
                std::ifstream in(library);
                std::string line, named;
                while (std::getline(in, line))
                    if (line.rfind("    map_Kd ", 0) == 0)
                        named = line.substr(11);
                EXPECT_EQ(named, "../../src/tex.png\r");
            }
        }
    }
}
