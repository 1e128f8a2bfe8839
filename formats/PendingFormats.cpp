// Stand-ins for built-in formats that are not written yet.
//
// Each block below keeps one format's registry place until its real
// descriptor exists. Whoever writes a format defines its accessor in the
// format's own file and deletes the format's block here in the same commit.
#include "formats/BuiltinFormats.h"
#include "formats/UnavailableFormat.h"

namespace {
const char* const kPendingMessages[] = {
    "this file format is not available in this build: %1",
};
}  // namespace

