/*
 * Turns the argument array into a DriverOptions record, or into a one-line reason for refusing it.
 * The command is settled first, because it decides which options readOption accepts and how many
 * files are expected. One left-to-right pass then sorts the remaining arguments into options and
 * files, which may be mixed freely. Rules that span several arguments (file count, a single
 * simplify target, at least one repair pass) are checked only after that pass.
 */
#include "driver/Arguments.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct CommandName {
    const char* name;
    DriverCommand command;
    // Compared with the number of files found after the whole line is read; no entry may be 0,
    // since the first file is then read unconditionally.
    int files;  // positional file arguments the command takes
};

constexpr CommandName kCommands[] = {
    {"info", DriverCommand::Info, 1},         {"convert", DriverCommand::Convert, 2},
    {"simplify", DriverCommand::Simplify, 2}, {"repair", DriverCommand::Repair, 2},
    {"check", DriverCommand::Check, 1},
};

// Accepts plain decimal digits up to 4294967295 and leaves out untouched on failure. A null text,
// meaning the option had no value, is refused as well.
bool parseUnsigned(const char* text, std::uint32_t& out)
{
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so
    // the first character must be a digit.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // "12x" stops at the x and is refused; 4294967296 parses but fails the 32-bit limit.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull)
        return false;
    out = std::uint32_t(value);
    return true;
}

// A finite decimal number; with allowPercent a trailing '%' is accepted and
// reported.
bool parseReal(const char* text, double& out, bool allowPercent = false, bool* percent = nullptr)
{
    if (text == nullptr || *text == '\0')
        return false;
    // from_chars reads the "C" locale's form whatever the process locale.
    const char* const textEnd = text + std::strlen(text);
    // from_chars does not take a leading plus sign, so it is stepped over here.
    const char* start = *text == '+' ? text + 1 : text;
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(start, textEnd, value);
    // from_chars also reads "inf" and "nan"; refusing them here lets callers rely on simple range
    // comparisons, which a NaN would slip through.
    if (read.ec != std::errc() || !std::isfinite(value))
        return false;
    const char* end = read.ptr;
    // The flag is only ever set, never cleared, so the caller must start it at false and must pass
    // a pointer whenever allowPercent is true.
    if (allowPercent && *end == '%') {
        *percent = true;
        ++end;
    }
    if (*end != '\0')
        return false;
    out = value;
    return true;
}

// Option values are the next argument; "--key=value" is accepted as well.
class ArgumentCursor {
public:
    ArgumentCursor(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    bool done() const { return index_ >= argc_; }
    // Has no bounds check, so done() must be false before the call.
    const char* take() { return argv_[index_++]; }
    // The value of an option whose name was just taken (inline or next).
    const char* value(const char* inlineValue)
    {
        // Null means no "=" was given, while "--faces=" passes an empty text. The empty text is
        // returned as it is and fails to parse, instead of swallowing the next argument.
        if (inlineValue != nullptr)
            return inlineValue;
        // The next argument is taken even if it looks like an option: "--weld --order" offers
        // "--order" as the tolerance, which is then refused as not a number.
        return done() ? nullptr : take();
    }

private:
    int argc_;
    const char* const* argv_;
    // Starts past argv[0], the program name.
    int index_ = 1;
};

// Always returns false, so a caller can store the reason and fail in one return statement.
bool refuse(std::string& error, const std::string& text)
{
    error = text;
    return false;
}

// Handles one option whose name is already taken, pulling its value from the cursor if needed.
// Each branch tests the command along with the name, so an option that belongs to another command
// falls through to the final refusal. A flag given a value, such as "--json=1", ends there too.
bool readOption(const std::string& name, const char* inlineValue, ArgumentCursor& cursor, DriverOptions& o,
                std::string& error)
{
    const DriverCommand c = o.command;
    auto needs = [c](DriverCommand only) { return c == only; };
    if (name == "--json" && inlineValue == nullptr) {
        o.json = true;
        return true;
    }
    if (name == "--precision") {
        const char* v = cursor.value(inlineValue);
        if (v != nullptr && std::strcmp(v, "single") == 0)
            o.doublePrecision = false;
        else if (v != nullptr && std::strcmp(v, "double") == 0)
            o.doublePrecision = true;
        else
            return refuse(error, "--precision takes single or double");
        return true;
    }
    if (name == "--max-export-faces" &&
        (needs(DriverCommand::Convert) || needs(DriverCommand::Simplify) || needs(DriverCommand::Repair))) {
        if (!parseUnsigned(cursor.value(inlineValue), o.exportFaceLimit))
            return refuse(error, "--max-export-faces takes a face count (0 to 4294967295; 0: no limit)");
        return true;
    }
    if ((name == "--faces" || name == "--percent") && needs(DriverCommand::Simplify)) {
        const char* v = cursor.value(inlineValue);
        if (name == "--faces") {
            // Counting the targets is left to parseArguments; this branch only stores the value
            // and marks which kind was given.
            if (!parseUnsigned(v, o.targetFaces))
                return refuse(error, "--faces takes a face count (0 to 4294967295)");
            o.targetByFaces = true;
        } else {
            double p = 0.0;
            if (!parseReal(v, p) || p < 0.0 || p > 100.0)
                return refuse(error, "--percent takes a number from 0 to 100");
            o.targetPercent = p;
        }
        return true;
    }
    if (name == "--weld" && needs(DriverCommand::Repair)) {
        double tol = 0.0;
        bool percent = false;
        // The upper bound keeps the tolerance well inside the range of float, to which it is
        // narrowed below.
        if (!parseReal(cursor.value(inlineValue), tol, true, &percent) || tol < 0.0 || tol > 1e30)
            return refuse(error, "--weld takes a tolerance >= 0 in model units, or a percentage like 0.01%");
        o.weld = true;
        o.weldTolerance = float(tol);
        o.weldPercent = percent;
        return true;
    }
    if (name == "--normals" && needs(DriverCommand::Repair)) {
        double angle = 0.0;
        if (!parseReal(cursor.value(inlineValue), angle) || angle < 0.0 || angle > 180.0)
            return refuse(error, "--normals takes an angle from 0 to 180 degrees");
        o.joinNormals = true;
        o.normalAngle = float(angle);
        return true;
    }
    if (name == "--tjunctions" && needs(DriverCommand::Repair) && inlineValue == nullptr) {
        o.tjunctions = true;
        return true;
    }
    if (name == "--order" && needs(DriverCommand::Repair) && inlineValue == nullptr) {
        o.orderFaces = true;
        return true;
    }
    return refuse(error, "unknown option for this command: " + name);
}

}  // namespace

bool parseArguments(int argc, const char* const* argv, DriverOptions& o, std::string& error)
{
    // Starts from the defaults, so nothing from an earlier call survives; after a refusal the
    // record may be partly filled.
    o = DriverOptions();
    if (argc < 2)
        return refuse(error, "no command given");
    const char* first = argv[1];
    // Help is recognised only in first place, and whatever follows it is ignored.
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
        o.command = DriverCommand::Help;
        return true;
    }
    const CommandName* command = nullptr;
    for (const CommandName& c : kCommands)
        if (std::strcmp(first, c.name) == 0)
            command = &c;
    if (command == nullptr)
        return refuse(error, std::string("unknown command: ") + first);
    o.command = command->command;

    std::vector<std::string> files;
    int targets = 0;
    ArgumentCursor cursor(argc, argv);
    cursor.take();  // the command
    while (!cursor.done()) {
        const std::string arg = cursor.take();
        // The length test keeps a bare "--" out of this branch; it ends up refused as an unknown
        // option.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            // Splits at the first "=" only, so a value may itself contain one: "--weld=0.01%"
            // gives the name "--weld" and the value "0.01%". Without "=", substr takes the whole
            // argument as the name.
            const std::size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const std::string inlineValue = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
            if (!readOption(name, eq == std::string::npos ? nullptr : inlineValue.c_str(), cursor, o, error))
                return false;
            // Counts occurrences, not distinct names, so "--faces 10 --faces 20" makes two targets
            // and is refused below.
            if (name == "--faces" || name == "--percent")
                ++targets;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            // A lone "-" and an empty argument count as file names; other text starting with a
            // single dash, such as "-5", is refused.
            files.push_back(arg);
        } else {
            return refuse(error, "unknown option: " + arg);
        }
    }
    if (int(files.size()) != command->files)
        return refuse(error, std::string(command->name) + " takes " + (command->files == 1 ? "one file" : "two files") +
                                 ", got " + std::to_string(files.size()));
    // The count check above guarantees at least one entry.
    o.input = files[0];
    if (files.size() > 1)
        o.output = files[1];
    if (o.command == DriverCommand::Simplify && targets != 1)
        return refuse(error, "simplify needs exactly one of --faces N or --percent P");
    // Options that select no pass, such as --json, do not satisfy this.
    if (o.command == DriverCommand::Repair && !o.weld && !o.tjunctions && !o.joinNormals && !o.orderFaces)
        return refuse(error, "repair needs at least one of --weld, --tjunctions, --normals, --order");
    return true;
}

// Returns a string literal, so the caller must not free it.
const char* usageText()
{
    return "usage:\n"
           "  quorvane-driver info FILE\n"
           "  quorvane-driver convert IN OUT\n"
           "  quorvane-driver simplify IN OUT (--faces N | --percent P)\n"
           "  quorvane-driver repair IN OUT [--weld TOL[%]] [--tjunctions] [--normals ANGLE] [--order]\n"
           "  quorvane-driver check IN\n"
           "simplify: --faces N       move the hierarchy to N faces\n"
           "          --percent P     ... to P % of the model's faces (0 to 100)\n"
           "repair:   --weld TOL      join vertices closer than TOL (model units; 0.01% = percent of\n"
           "                          the model radius)\n"
           "          --tjunctions    eliminate T-junctions\n"
           "          --normals ANGLE join the normals of a vertex within ANGLE degrees\n"
           "          --order         order the faces for the writers\n"
           "options for every command:\n"
           "  --precision single|double   precision of the meshes and the engine (default single)\n"
           "  --json                      one JSON object instead of key: value lines\n"
           "options for convert, simplify and repair:\n"
           "  --max-export-faces N        refuse to write more than N faces, counting every instance\n"
           "                              of a shared part (default 50000000; 0: no limit)\n"
           "exit codes: 0 success, 1 the operation failed, 2 bad usage\n";
}
