// simplify: the program's road of a simplification, from import to export.
//
//   import -> post-import joins -> simplify to the target -> export
//
// The joins are those the program's default options run after every import
// ("applyPostImport" with "joinVertices", "joinNormals" and "joinUVs" on, the
// "postImport" thresholds). The driver asks for one face count, so it runs
// the one-shot form of the build-hierarchy task (discard derived normals,
// prepare, simplify to the target): the model ends exactly where the build
// and the history panel's go-to-face-count would take it, without the walk
// back to full detail and the saved levels that later moves need.
#include <cmath>
#include <string>

#include "driver/Commands.h"
#include "engine/SimplificationHierarchy.h"
#include "runtime/ProgressRecord.h"

namespace {

// The joins of the program's default "postImport" options, each a task of
// its own; reports "joins: done" with what each join counted.
void runPostImportJoins(DriverSession& session, Report& report)
{
    MeshEngine& engine = session.engine();
    // The program refuses joins on a model that is already prepared (and on
    // an empty one); a fresh import is not.
    if (engine.allMeshesPrepared()) {
        report.setText("joins", "skipped (no mesh to join)");
        return;
    }
    const JoinThresholds thresholds;
    double seconds = 0.0;
    JoinVerticesTask vertices(session.document(), thresholds);
    seconds += session.runStep(vertices, "join");
    report.setCount("join.vertices", vertices.result);
    JoinNormalsTask normals(session.document(), thresholds);
    seconds += session.runStep(normals, "join");
    report.setCount("join.normals", normals.result);
    JoinUVsTask uvs(session.document(), thresholds);
    seconds += session.runStep(uvs, "join");
    report.setCount("join.uvs", uvs.result);
    report.setText("joins", "done");
    report.setSeconds("time.joins", seconds);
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

    MeshEngine::FaceTarget wanted;
    if (options.targetByFaces)
        wanted.faces = options.targetFaces;
    else
        wanted.percent = options.targetPercent;
    SimplifyToTask build(session.document(), wanted);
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

    // The share of the faces of the meshes simplified, as the build took it.
    const std::uint32_t target =
        options.targetByFaces
            ? options.targetFaces
            : std::uint32_t(std::llround(double(hierarchy->fullFaceCount()) * options.targetPercent / 100.0));
    report.setCount("faces.target", target);
    // The build left the model at the target: the move is part of it.
    report.setSeconds("time.move", 0.0);
    if (target > hierarchy->fullFaceCount())
        report.addMessage("the target is above the model's face count: nothing was removed");
    else if (hierarchy->faceCount() > target)
        report.addMessage("the hierarchy cannot go below " + std::to_string(hierarchy->faceCount()) + " faces");

    report.setCount("faces.after", engine.faceCount());
    report.setCount("vertices.after", hierarchy->vertexCount());
    return exportOutput(options, session, report) ? 0 : 1;
}
