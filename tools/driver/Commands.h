// The driver's subcommands. Each fills the report and returns the exit code:
// 0 success, 1 the operation failed (the report says why, with the messages
// of the importer or exporter).
#pragma once

#include "tools/driver/Arguments.h"
#include "tools/driver/Report.h"
#include "tools/driver/Session.h"

int runInfo(const DriverOptions& options, DriverSession& session, Report& report);
int runConvert(const DriverOptions& options, DriverSession& session, Report& report);
int runSimplify(const DriverOptions& options, DriverSession& session, Report& report);
int runRepair(const DriverOptions& options, DriverSession& session, Report& report);
int runCheck(const DriverOptions& options, DriverSession& session, Report& report);

// Imports options.input and reports a failure (messages and error). The
// model node, or null.
SceneNode* importInput(const DriverOptions& options, DriverSession& session, Report& report, double& seconds);
// Exports to options.output: time.export, the messages and, on failure,
// the error. True on success.
bool exportOutput(const DriverOptions& options, DriverSession& session, Report& report);
