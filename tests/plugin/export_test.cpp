// The plug-in file's export, as a host finds and first uses it: a well-formed record, the
// module's identity texts in the three words it owns of the host's description record.
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host_kit/plugin_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tactorium::testing {
namespace {

TEST(PluginExport, MainCreatesAnInstanceThatDescribesItself) {
    hostkit::PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    HostRecord* record = library.getEntry()(nullptr);
    ASSERT_NE(record, nullptr);
    std::uint32_t magic = 0;
    std::memcpy(&magic, record, sizeof magic);
    EXPECT_EQ(magic, HOST_RECORD_MAGIC);
    EXPECT_EQ(record->fixedOne, 1);

    // The host's description record is larger than the three words the module owns.
    struct HostModuleRecord {
        ModuleProperties head;
        unsigned char tail[64];
    };
    HostModuleRecord described;
    std::memset(&described, 0xA5, sizeof described);
    const HostModuleRecord untouched = described;
    EXPECT_EQ(
        record->dispatchEntry(record, ModuleOpcodeGetModuleProperties, 0, 0, &described, 0.0f), 1);
    EXPECT_STREQ(described.head.name, "Tactorium2");
    EXPECT_STREQ(described.head.identifier, "Patchloom Tactorium V2");
    EXPECT_STREQ(described.head.credit, "by Zembrin");
    EXPECT_EQ(std::memcmp(described.tail, untouched.tail, sizeof described.tail), 0);
    record->dispatchEntry(record, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    record->processEntry(record, 0, 0);
    EXPECT_EQ(record->dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f), 1);
}

} // namespace
} // namespace tactorium::testing
