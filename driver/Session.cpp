/*
 * Runs the engine's long steps for the driver commands and turns what they leave into results the
 * commands can report. Construction fills the format registries and then makes the engine, which
 * may fail, so ready() has to be asked before engine() is used. Import and export each wrap a
 * task, pass it through runStep and copy its log into a StepOutcome. The progress functions share
 * drawnWidth_, the width of the text now on the terminal line.
 */
#include "driver/Session.h"

#include <cstdio>
#include <cstring>

#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/RefString.h"

#ifdef QV_DRIVER_IMAGE_READERS
#include "formats/images/ImageReaders.h"
#endif

namespace {

// Fills the registries in the order the main window does, once per process:
// built-in importers, the texture image readers when the build has them,
// built-in exporters.
void registerFormats()
{
    // The flag spares later sessions the work; the count tests below leave a registry alone that
    // already has entries.
    static bool done = false;
    if (done)
        return;
    done = true;
    if (importerCount() == 0) {
        registerImporters();
#ifdef QV_DRIVER_IMAGE_READERS
        registerImageReaders();
#endif
    }
    if (exporterCount() == 0)
        registerExporters();
}

void copyMessages(const MessageLog& log, LogOrigin origin, std::vector<std::string>& out)
{
    for (const MessageEntry* e = log.first(); e != nullptr; e = log.next(e)) {
        RefString line;
        describeEntry(*e, origin, line);
        out.emplace_back(line.c_str(), line.length());
    }
}

}  // namespace

// Registration does not depend on the engine, so it is complete even when recreateEngine leaves
// none.
DriverSession::DriverSession(bool doublePrecision, bool progressLine) : progressLine_(progressLine)
{
    registerFormats();
    document_.recreateEngine(doublePrecision);
}

DriverSession::~DriverSession() = default;

double DriverSession::runStep(SessionTask& task, const char* label)
{
    // Reset before the task is posted: afterwards it would wipe what the worker has already
    // recorded.
    document_.progress.reset();
    // A refused post falls back to running the task here, without a progress line.
    if (!progressLine_ || !document_.worker.post(&task)) {
        task.run();
        return task.seconds();
    }
    // The program's wait: poll the worker until it is idle, showing the
    // record every 100 ms.
    plat::sleepMs(1);
    // The worker holds a pointer to the caller's task, so this must not return before the worker
    // is idle. A step that ends within the first millisecond draws nothing.
    while (!document_.worker.isIdle()) {
        drawProgress(label);
        plat::sleepMs(100);
    }
    clearProgress();
    return task.seconds();
}

void DriverSession::drawProgress(const char* label)
{
    const ProgressRecord::Snapshot s = document_.progress.snapshot();
    char group[160], step[160];
    ProgressRecord::groupLine(s, group, sizeof group);
    ProgressRecord::stepLine(s, step, sizeof step);
    char line[400];
    int n = std::snprintf(line, sizeof line, "%s: %s | %s", label, group, step);
    if (n < 0)
        return;
    // Measured from the buffer, since snprintf returns the length the untruncated text would have
    // had.
    std::size_t width = std::strlen(line);
    // One terminal line: cut it rather than let it wrap.
    if (width > 100) {
        line[100] = '\0';
        width = 100;
    }
    // Blanks cover the rest of a longer earlier line: after 80 characters, a line of 60 is
    // followed by 20 spaces.
    const std::size_t pad = drawnWidth_ > width ? drawnWidth_ - width : 0;
    std::fprintf(stderr, "\r%s%*s", line, int(pad), "");
    std::fflush(stderr);
    drawnWidth_ = width;
}

void DriverSession::clearProgress()
{
    // Nothing drawn means nothing written, so standard error gets no stray carriage returns.
    if (drawnWidth_ == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", int(drawnWidth_), "");
    std::fflush(stderr);
    drawnWidth_ = 0;
}

SceneNode* DriverSession::importModel(const std::string& utf8Path, StepOutcome& outcome)
{
    ImportTask task(document_, fileNameToWide(utf8Path.c_str()));
    outcome.seconds = runStep(task, "import");
    // Copied before the result is looked at, so messages of a successful import are kept as well.
    copyMessages(task.context.log, LogOrigin::Import, outcome.messages);
    if (task.result != nullptr)
        return task.result;
    // Works out the reason after the failure, the file's own state first, as it explains more than
    // the task's status.
    if (!plat::fileExists(utf8Path.c_str()))
        outcome.error = "cannot open the file: " + utf8Path;
    else if (!plat::regularFileExists(utf8Path.c_str()))
        outcome.error = "not a regular file (a pipe or a device): " + utf8Path;
    else if (task.status == ImportTask::Status::NotAModel)
        outcome.error = "the file holds no model (an image or a material library): " + utf8Path;
    else if (task.status == ImportTask::Status::SceneFull)
        outcome.error = "out of memory while adding the model to the scene";
    else
        outcome.error = "import failed: " + utf8Path;
    return nullptr;
}

bool DriverSession::exportModel(const std::string& utf8Path, std::uint64_t faceLimit, StepOutcome& outcome)
{
    ExportTask task(document_, fileNameToWide(utf8Path.c_str()));
    // Has to be set before runStep, which carries out the export.
    task.context.faceLimit = faceLimit;
    outcome.seconds = runStep(task, "export");
    copyMessages(task.context.log, LogOrigin::Export, outcome.messages);
    if (!task.result)
        outcome.error = "export failed: " + utf8Path;
    return task.result;
}

void StepOutcome::addTo(Report& report) const
{
    for (const std::string& m : messages)
        report.addMessage(m);
    // Added last, yet JSON prints it ahead of the messages, because scalars precede lists there.
    if (!error.empty())
        report.setText("error", error);
}
