// Fills the format registries once per test program, as the program does
// at start-up (formats_builtin/BuiltinRegistration.h). Compiled into the
// test programs that import or export through the registries.
#include "formats/Registry.h"
#include "formats_builtin/BuiltinRegistration.h"

#include <gtest/gtest.h>

namespace {

class BuiltinFormats final : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (importerCount() == 0)
            registerImporters();
        if (exporterCount() == 0)
            registerExporters();
    }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new BuiltinFormats);

}  // namespace
