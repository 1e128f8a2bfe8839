// The driver's stand-in for the main window: one DocumentCore (engine lock,
// progress record, scene, engine, worker), the import and export roads of
// the program, and the running of long steps with a progress line.
//
// Every step is one of the program's worker tasks (session/Tasks.h), which
// takes the engine lock for its whole run. When standard error is a terminal the
// step runs on the Document's worker while the calling thread redraws one
// progress line from the ProgressRecord; otherwise it runs on the calling
// thread. Either way the step's time is measured inside the task, so the
// printed times do not include the polling.
#pragma once

#include <string>
#include <vector>

#include "driver/Report.h"
#include "session/DocumentCore.h"
#include "session/Tasks.h"

class SceneNode;

// What an import or export left: its numbered messages as printed lines, the
// reason when it failed, and its time.
struct StepOutcome {
    std::vector<std::string> messages;
    std::string error;  // empty on success
    double seconds = 0.0;

    // Appends the messages, then "error" when there is one.
    void addTo(Report& report) const;
};

class DriverSession {
public:
    DriverSession(bool doublePrecision, bool progressLine);
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // False when no engine could be made for the precision.
    bool ready() const { return document_.engine != nullptr; }
    DocumentCore& document() { return document_; }
    MeshEngine& engine() { return *document_.engine; }

    // Resets the progress record and runs task to its end; returns the
    // task's own time in seconds.
    double runStep(SessionTask& task, const char* label);

    // The program's import road: importer registry, model group under
    // "Models", colours, engine setScene. The model's node, or null with the
    // reason in outcome.error.
    SceneNode* importModel(const std::string& utf8Path, StepOutcome& outcome);
    // The program's export road: exporter registry on "Models", refused
    // above faceLimit faces, instances included (0: no limit).
    bool exportModel(const std::string& utf8Path, std::uint64_t faceLimit, StepOutcome& outcome);

private:
    void drawProgress(const char* label);
    void clearProgress();

    DocumentCore document_;
    bool progressLine_;
    std::size_t drawnWidth_ = 0;
};
