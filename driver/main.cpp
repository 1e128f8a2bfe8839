// quorvane-driver: loads, simplifies, repairs and saves models from the
// command line through the same registries and engine the program uses.
// See Arguments.h for the command line and Report.h for the output.
#include <cstdio>
#include <string>

#include "driver/Arguments.h"
#include "driver/Commands.h"
#include "driver/Report.h"
#include "driver/Session.h"
#include "platform/Platform.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int dispatch(const DriverOptions& options, DriverSession& session, Report& report)
{
    switch (options.command) {
    case DriverCommand::Info: return runInfo(options, session, report);
    case DriverCommand::Convert: return runConvert(options, session, report);
    case DriverCommand::Simplify: return runSimplify(options, session, report);
    case DriverCommand::Repair: return runRepair(options, session, report);
    case DriverCommand::Check: return runCheck(options, session, report);
    case DriverCommand::Help: break;
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    DriverOptions options;
    std::string error;
    if (!parseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "quorvane-driver: %s\n%s", plainText(error).c_str(), usageText());
        return kExitUsage;
    }
    if (options.command == DriverCommand::Help) {
        std::fputs(usageText(), stdout);
        return 0;
    }

    Report report;
    int code = kExitFailed;
    {
        DriverSession session(options.doublePrecision, plat::standardErrorIsTerminal());
        if (!session.ready())
            report.setText("error", "no mesh engine could be made");
        else
            code = dispatch(options, session, report);
    }
    report.print(stdout, options.json);
    if (code != 0) {
        const ReportValue* why = report.find("error");
        // The same escapes as standard output: a file name in the reason
        // reaches the terminal as text, never as control characters.
        const std::string reason = why != nullptr ? plainText(why->text) : std::string("the operation failed");
        std::fprintf(stderr, "quorvane-driver: %s\n", reason.c_str());
    }
    return code;
}
