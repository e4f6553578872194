#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "tools/host_kit/plugin_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tactorium::testing {
namespace {

TEST(PluginExport, MainCreatesAnInstanceThatDescribesItself) {
    hostkit::PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    HostRecord* record = library.entry()(nullptr);
    ASSERT_NE(record, nullptr);
    std::uint32_t magic = 0;
    std::memcpy(&magic, record, sizeof magic);
    EXPECT_EQ(magic, HOST_RECORD_MAGIC);
    EXPECT_EQ(record->fixedOne, 1);

    ModuleProperties properties{};
    EXPECT_EQ(
        record->dispatchEntry(record, ModuleOpcodeGetModuleProperties, 0, 0, &properties, 0.0f), 1);
    EXPECT_STREQ(properties.name, "Tactorium2");
    record->dispatchEntry(record, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    record->processEntry(record, 0, 0);
    EXPECT_EQ(record->dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f), 1);
}

} // namespace
} // namespace tactorium::testing
