// simplify: the program's road of a simplification, from import to export.
//
//   import -> post-import joins -> build the hierarchy -> move -> export
//
// The joins are those the program's default options run after every import
// ("applyPostImport" with "joinVertices", "joinNormals" and "joinUVs" on, the
// "postImport" thresholds); the build is the build-hierarchy task
// (discard derived normals, prepare, simplify); the move is the history
// panel's go-to-face-count.
#include <cmath>
#include <string>

#include "engine/SimplificationHierarchy.h"
#include "runtime/ProgressRecord.h"
#include "tools/driver/Commands.h"

namespace {

// The default "postImport" thresholds of the program's options.
constexpr float kJoinVerticesPercent = 0.0001f;  // percent of the model size
constexpr float kJoinVerticesNormalAngle = 30.0f;  // "dontJoinVerticesWithCloseNormals" on
constexpr float kJoinNormalsAngle = 45.0f;
constexpr float kJoinUVsDistance = 0.0001f;

struct JoinStep {
    const char* key;
    std::uint32_t (*call)(MeshEngine&);
};

const JoinStep kJoins[] = {
    {"join.vertices",
     [](MeshEngine& e) { return e.joinCoincidentVertices(kJoinVerticesPercent, true, kJoinVerticesNormalAngle); }},
    {"join.normals", [](MeshEngine& e) { return e.joinMeshNormals(kJoinNormalsAngle); }},
    {"join.uvs", [](MeshEngine& e) { return e.joinMeshUVs(kJoinUVsDistance); }},
};

// Runs the joins, each as a step of its own; reports "joins: done" with
// what each join counted.
void runPostImportJoins(DriverSession& session, Report& report)
{
    MeshEngine& engine = session.engine();
    // The program refuses joins on a model that is already prepared (and on
    // an empty one); a fresh import is not.
    if (engine.allMeshesPrepared()) {
        report.setText("joins", "skipped (no mesh to join)");
        return;
    }
    double seconds = 0.0;
    for (const JoinStep& join : kJoins) {
        std::uint32_t result = 0;
        EngineTask task(session.document(), [&](MeshEngine& e) { result = join.call(e); });
        seconds += session.runStep(task, "join");
        report.setCount(join.key, result);
    }
    report.setText("joins", "done");
    report.setSeconds("time.joins", seconds);
}

std::uint32_t targetFaceCount(const DriverOptions& options, std::uint32_t fullFaces)
{
    if (options.targetByFaces)
        return options.targetFaces;
    return std::uint32_t(std::llround(double(fullFaces) * options.targetPercent / 100.0));
}

}  // namespace

int runSimplify(const DriverOptions& options, DriverSession& session, Report& report)
{
    double importSeconds = 0.0;
    if (importInput(options, session, report, importSeconds) == nullptr)
        return 1;
    report.setSeconds("time.import", importSeconds);
    MeshEngine& engine = session.engine();
    runPostImportJoins(session, report);
    report.setCount("faces.before", engine.faceCount());
    report.setCount("vertices.before", engine.vertexCount());

    EngineTask build(session.document(), [](MeshEngine& e) {
        e.discardDerivedNormals();
        e.convertToVertexAttribs();
        e.simplify();
    });
    report.setSeconds("time.build", session.runStep(build, "build"));
    SimplificationHierarchy* hierarchy = engine.hierarchy();
    if (hierarchy == nullptr || session.document().progress.aborted()) {
        report.setText("error", "the simplification hierarchy could not be built");
        return 1;
    }
    report.setCount("hierarchy.steps", hierarchy->stepCount());
    // Preparation splits vertices along seams into copies; the hierarchy
    // counts from the prepared vertices.
    report.setCount("vertices.prepared", hierarchy->fullVertexCount());

    const std::uint32_t target = targetFaceCount(options, hierarchy->fullFaceCount());
    report.setCount("faces.target", target);
    EngineTask move(session.document(), [&](MeshEngine&) { hierarchy->goToFaceCount(target); });
    report.setSeconds("time.move", session.runStep(move, "move"));
    if (target > hierarchy->fullFaceCount())
        report.addMessage("the target is above the model's face count: nothing was removed");
    else if (hierarchy->faceCount() > target)
        report.addMessage("the hierarchy cannot go below " + std::to_string(hierarchy->faceCount()) + " faces");

    report.setCount("faces.after", engine.faceCount());
    report.setCount("vertices.after", hierarchy->vertexCount());
    return exportOutput(options, session, report) ? 0 : 1;
}
