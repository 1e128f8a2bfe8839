// repair and check: the analysis and repair passes of the engine, as the
// program's commands call them.
#include "driver/Commands.h"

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
        EngineCallTask task(session.document(), [&](MeshEngine& e) {
            joined = e.joinCoincidentVertices(options.weldTolerance, options.weldPercent, -1.0f);
        });
        report.setSeconds("time.weld", session.runStep(task, "weld"));
        report.setCount("weld.joined", joined);
    }
    if (options.tjunctions) {
        EliminateTJunctionsTask task(session.document());
        report.setSeconds("time.tjunctions", session.runStep(task, "T-junctions"));
        // Each split cuts an open edge at a vertex of the other side: one
        // face more, and no new vertex (but a copy on a prepared mesh).
        report.setCount("tjunctions.edges_split", task.result);
    }
    if (options.joinNormals) {
        JoinThresholds thresholds;
        thresholds.joinNormalsThreshold = options.normalAngle;
        JoinNormalsTask task(session.document(), thresholds);
        report.setSeconds("time.normals", session.runStep(task, "normals"));
        report.setCount("normals.vertices_affected", task.result);
    }
    if (options.orderFaces) {
        ReorderFacesTask task(session.document(), false);
        report.setSeconds("time.order", session.runStep(task, "order"));
        const bool ordered = task.result;
        report.setYesNo("order", ordered);
        if (!ordered) {
            report.setText("error", "face ordering failed");
            return 1;
        }
    }
    report.setCount("faces.after", engine.faceCount());
    // A joined vertex leaves its slot behind until the mesh is compacted:
    // the vertices left are those that still have a face.
    report.setCount("vertices.after", verticesInUse(session));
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

    BoundaryStatsTask stats(session.document());
    report.setSeconds("time.edges", session.runStep(stats, "edge statistics"));
    const EdgeStatistics& edges = stats.result;
    report.setCount("edges", edges.edges);
    report.setCount("edges.normal_seams", edges.normalSeams);
    report.setCount("edges.texture_seams", edges.textureSeams);
    report.setCount("edges.smoothing_boundaries", edges.smoothingBoundaries);
    report.setCount("edges.open", edges.openEdges);

    WatertightnessTask test(session.document());
    report.setSeconds("time.watertight", session.runStep(test, "watertightness"));
    const OpenEdgeClasses& open = test.result;
    // Intersection edges (more than two faces on an edge) alone do not make
    // a model leak: only surface boundaries do.
    report.setYesNo("watertight", open.surfaceBoundaries == 0);
    report.setCount("boundary.edges", open.surfaceBoundaries);
    report.setCount("intersection.edges", open.surfaceIntersections);
    return 0;
}
