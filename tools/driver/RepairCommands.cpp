// repair and check: the analysis and repair passes of the engine, as the
// program's commands call them.
#include "tools/driver/Commands.h"

namespace {

// The T-junction command of the program uses this tolerance.
constexpr float kTJunctionTolerance = 0.1f;

}  // namespace

int runRepair(const DriverOptions& options, DriverSession& session, Report& report)
{
    double importSeconds = 0.0;
    if (importInput(options, session, report, importSeconds) == nullptr)
        return 1;
    report.setSeconds("time.import", importSeconds);
    MeshEngine& engine = session.engine();
    report.setCount("faces.before", engine.faceCount());
    report.setCount("vertices.before", engine.vertexCount());

    // Joins first: they need the model as imported. Face ordering prepares
    // the meshes, after which nothing can be joined, so it comes last.
    if (options.weld) {
        std::uint32_t joined = 0;
        EngineTask task(session.document(), [&](MeshEngine& e) {
            joined = e.joinCoincidentVertices(options.weldTolerance, options.weldPercent, -1.0f);
        });
        report.setSeconds("time.weld", session.runStep(task, "weld"));
        report.setCount("weld.joined", joined);
    }
    if (options.tjunctions) {
        std::uint32_t added = 0;
        EngineTask task(session.document(), [&](MeshEngine& e) { added = e.fixTJunctions(kTJunctionTolerance); });
        report.setSeconds("time.tjunctions", session.runStep(task, "T-junctions"));
        report.setCount("tjunctions.vertices_added", added);
    }
    if (options.joinNormals) {
        std::uint32_t affected = 0;
        EngineTask task(session.document(),
                        [&](MeshEngine& e) { affected = e.joinMeshNormals(options.normalAngle); });
        report.setSeconds("time.normals", session.runStep(task, "normals"));
        report.setCount("normals.vertices_affected", affected);
    }
    if (options.orderFaces) {
        bool ordered = false;
        EngineTask task(session.document(), [&](MeshEngine& e) {
            e.convertToVertexAttribs();
            ordered = e.orderFaces(false);
        });
        report.setSeconds("time.order", session.runStep(task, "order"));
        report.setYesNo("order", ordered);
        if (!ordered) {
            report.setText("error", "face ordering failed");
            return 1;
        }
    }
    report.setCount("faces.after", engine.faceCount());
    report.setCount("vertices.after", engine.vertexCount());
    return exportOutput(options, session, report) ? 0 : 1;
}

int runCheck(const DriverOptions& options, DriverSession& session, Report& report)
{
    double importSeconds = 0.0;
    if (importInput(options, session, report, importSeconds) == nullptr)
        return 1;
    report.setSeconds("time.import", importSeconds);
    MeshEngine& engine = session.engine();
    report.setCount("faces", engine.faceCount());

    EdgeStatistics edges;
    EngineTask stats(session.document(), [&](MeshEngine& e) { edges = e.analyzeBoundaryEdges(); });
    report.setSeconds("time.edges", session.runStep(stats, "edge statistics"));
    report.setCount("edges", edges.edges);
    report.setCount("edges.normal_seams", edges.normalSeams);
    report.setCount("edges.texture_seams", edges.textureSeams);
    report.setCount("edges.smoothing_boundaries", edges.smoothingBoundaries);
    report.setCount("edges.open", edges.openEdges);

    OpenEdgeClasses open;
    EngineTask test(session.document(), [&](MeshEngine& e) { open = e.analyzeWatertightness(); });
    report.setSeconds("time.watertight", session.runStep(test, "watertightness"));
    // Intersection edges (more than two faces on an edge) alone do not make
    // a model leak: only surface boundaries do.
    report.setYesNo("watertight", open.surfaceBoundaries == 0);
    report.setCount("boundary.edges", open.surfaceBoundaries);
    report.setCount("intersection.edges", open.surfaceIntersections);
    return 0;
}
