// Host mistakes that the host-program fuzzer found taking an instance down; each stays here as
// the sound answer to that mistake.
#include "framework/host_entries.h"
#include "framework/module_factory.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"

#include <gtest/gtest.h>

namespace tactorium::testing {
namespace {

// A description request without a record answers "no description" and writes nothing; the
// instance goes on answering the same request with a record.
TEST(FuzzRegression, DescriptionRequestsWithoutARecordAnswerZero) {
    HostRecord* record = createModuleInstance(nullptr);
    ASSERT_NE(record, nullptr);

    for (const std::int32_t index : {0, 4}) {
        EXPECT_EQ(dispatchEntry(record, ModuleOpcodeGetPinProperties, index, 0, nullptr, 0.0f), 0)
            << "pin " << index;
    }
    EXPECT_EQ(dispatchEntry(record, ModuleOpcodeGetModuleProperties, 0, 0, nullptr, 0.0f), 0);

    PinProperties pin{};
    EXPECT_EQ(dispatchEntry(record, ModuleOpcodeGetPinProperties, 0, 0, &pin, 0.0f), 1);
    EXPECT_NE(pin.variable, nullptr);
    ModuleProperties module{};
    EXPECT_EQ(dispatchEntry(record, ModuleOpcodeGetModuleProperties, 0, 0, &module, 0.0f), 1);
    EXPECT_NE(module.name, nullptr);

    EXPECT_EQ(dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f), 1);
}

} // namespace
} // namespace tactorium::testing
