// The driver's subcommands. Each fills the report and returns the exit code:
// 0 success, 1 the operation failed (the report says why, with the messages
// of the importer or exporter).
#pragma once

#include <cstdint>

#include "driver/Arguments.h"
#include "driver/Report.h"
#include "driver/Session.h"

int runInfo(const DriverOptions& options, DriverSession& session, Report& report);
int runConvert(const DriverOptions& options, DriverSession& session, Report& report);
int runSimplify(const DriverOptions& options, DriverSession& session, Report& report);
int runRepair(const DriverOptions& options, DriverSession& session, Report& report);
int runCheck(const DriverOptions& options, DriverSession& session, Report& report);

// What the loaded model holds as a file would: a mesh shown by several mesh
// nodes (VRML's USE, a copied node) counts once per node, as every writer
// writes it once per node.
struct ModelTotals {
    std::uint64_t instances = 0;     // mesh nodes
    std::uint64_t vertices = 0;      // vertices of each mesh node's mesh
    std::uint64_t usedVertices = 0;  // ... only those with a face (what is written)
    std::uint64_t faces = 0;         // live faces of each mesh node's mesh
};
ModelTotals countModel(DriverSession& session);

// Vertices with at least one face, each mesh once: what is left of the
// vertices after joins and repairs (their slots stay until the mesh is
// compacted).
std::uint64_t verticesInUse(DriverSession& session);

// Imports options.input and reports a failure (messages and error). The
// model node, or null.
SceneNode* importInput(const DriverOptions& options, DriverSession& session, Report& report, double& seconds);
// Exports to options.output: time.export, faces.written (what the file
// holds, instances counted), the messages and, on failure, the error. True
// on success.
bool exportOutput(const DriverOptions& options, DriverSession& session, Report& report);
