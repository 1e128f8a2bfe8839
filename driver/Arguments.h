// Command line of quorvane-driver: which subcommand, its files and options.
//
//   quorvane-driver info FILE
//   quorvane-driver convert IN OUT
//   quorvane-driver simplify IN OUT (--faces N | --percent P)
//   quorvane-driver repair IN OUT [--weld TOL[%]] [--tjunctions] [--normals ANGLE] [--order]
//   quorvane-driver check IN
// and, for every subcommand, --precision single|double and --json; for those
// that write a file, --max-export-faces N.
//
// parseArguments never exits and never prints: a refusal comes back as false
// with the reason in `error`, and main turns it into exit code 2.
#pragma once

#include <cstdint>
#include <string>

enum class DriverCommand { Info, Convert, Simplify, Repair, Check, Help };

struct DriverOptions {
    DriverCommand command = DriverCommand::Help;
    std::string input;
    std::string output;  // convert, simplify, repair

    bool doublePrecision = false;
    bool json = false;

    // convert, simplify, repair: the most faces the written file may hold,
    // instances included (0: no limit).
    std::uint32_t exportFaceLimit = 50000000;

    // simplify: exactly one of the two targets.
    bool targetByFaces = false;
    std::uint32_t targetFaces = 0;
    double targetPercent = 0.0;  // 0..100 of the faces the hierarchy starts from

    // repair: at least one pass.
    bool weld = false;
    float weldTolerance = 0.0f;  // model units, or percent of the model radius
    bool weldPercent = false;
    bool tjunctions = false;
    bool joinNormals = false;
    float normalAngle = 0.0f;  // degrees
    bool orderFaces = false;
};

// Reads argv[1..argc-1]. False with a one-line reason on bad usage.
bool parseArguments(int argc, const char* const* argv, DriverOptions& options, std::string& error);

// The usage text printed with --help and after a usage error.
const char* usageText();
