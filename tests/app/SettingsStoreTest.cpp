// A settings file that is not a regular file: the window starts (a pipe is
// never read, so the start-up does not wait for a writer), with the default
// settings, says so in the log, and writes nothing there (a link is not
// followed to replace what it names) nor beside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "document/Document.h"
#include "document/Options.h"
#include "tests/support/GuiTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Ends the test program should the window not appear within a generous
// bound: a start-up that waits on a pipe would otherwise never end.
class StartUpWatch {
public:
    StartUpWatch()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::minutes(2), [this] { return finished_; })) {
                  std::fprintf(stderr, "the window did not appear: the start-up waits on the settings file\n");
                  std::_Exit(1);
              }
          })
    {}
    ~StartUpWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

std::vector<std::string> entriesOf(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsStore, ASettingsFileThatIsNotARegularFileIsNeitherReadNorWritten)
{
    useProgramSettingsStore();
    const fs::path config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    ASSERT_FALSE(config.empty());
    const fs::path folder = config / "Telmira";
    const fs::path program = folder / "Quorvane.conf", organisation = config / "Telmira.conf";
    const fs::path elsewhere = config / "elsewhere";
    struct Case {
        const char* what;
        fs::path file;         // the settings file made, and refused
        const char* pipe;      // a pipe of this name in `elsewhere`, or null
        const char* linkedTo;  // the file is a link to this name in `elsewhere`, or null
    };
    const Case cases[] = {
        {"a pipe", program, "", nullptr},
        {"a link to a pipe", program, "pipe", "pipe"},
        {"a link that leads nowhere", program, nullptr, "missing"},
        {"the organisation's file, a pipe", organisation, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove_all(elsewhere);
        fs::remove(organisation);
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
        if (c.pipe != nullptr) {
            const fs::path pipe = c.linkedTo != nullptr ? elsewhere / c.pipe : c.file;
            ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
        }
        if (c.linkedTo != nullptr)
            fs::create_symlink(elsewhere / c.linkedTo, c.file);
        const std::vector<std::string> configBefore = entriesOf(config), folderBefore = entriesOf(folder),
                                       elsewhereBefore = entriesOf(elsewhere);
        {
            std::unique_ptr<Quorvane> window;
            {
                StartUpWatch watch;
                window = std::make_unique<Quorvane>();
            }
            window->show();
            const QStringList lines = window->logPane()->lines();
            EXPECT_TRUE(lines.contains(QStringLiteral("The settings file '%1' is not a regular file: the default "
                                                      "settings are used, and nothing is saved to it")
                                           .arg(QString::fromStdString(c.file.string()))))
                << lines.join(QLatin1Char('\n')).toStdString();
            // A changed option is kept for the run, and saved on closing.
            window->windowDocument()->options.doublePrecision = !window->windowDocument()->options.doublePrecision;
            EXPECT_TRUE(window->close());
            EXPECT_EQ(QSettings().status(), QSettings::NoError);
        }
        EXPECT_EQ(entriesOf(config), configBefore);
        EXPECT_EQ(entriesOf(folder), folderBefore);
        EXPECT_EQ(entriesOf(elsewhere), elsewhereBefore);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(c.file))) << "the settings file was replaced by a file";
    }
    // Back to the usual store for the tests that follow.
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    fs::remove(organisation);
    EXPECT_TRUE(placeSettingsStore().isEmpty());
}

// Each of the window's own keys has one row, each path is one row's, and
// none is a key the options record writes (two owners would each write it).
TEST(SettingsStore, EachWindowKeyIsOneRowApartFromTheOptions)
{
    useProgramSettingsStore();
    QSettings().clear();
    Options().save();
    const QSettings options;
    std::set<std::string> paths;
    std::set<int> keys;
    for (const WindowSetting& row : windowSettings()) {
        EXPECT_TRUE(paths.insert(row.path).second) << row.path << " has two rows";
        EXPECT_TRUE(keys.insert(int(row.key)).second) << row.path << ": its key has two rows";
        EXPECT_EQ(&windowSetting(row.key), &row) << row.path;
        EXPECT_FALSE(options.contains(QString::fromLatin1(row.path))) << row.path << " is an option's key too";
    }
    QSettings().clear();
}

}  // namespace
