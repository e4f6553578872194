// Instances made through the loaded plug-in's `main`, driven only through their records, as a
// host drives them: every call crosses the real boundary and its calling convention.
#include "host/host_event.h"
#include "host/module_opcode.h"
#include "host/pin_properties.h"
#include "tests/fake_host.h"
#include "tools/plugin_loader/plugin_library.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr std::int32_t outputCount = 4;
constexpr std::int32_t declaredPins = 5;

std::int32_t send(HostRecord* record, std::int32_t code, std::int32_t index = 0,
                  void* pointer = nullptr) {
    return record->dispatchEntry(record, code, index, 0, pointer, 0.0f);
}

// The host's buffers for one instance's outputs, NaN where the module has not written.
struct OutputBuffers {
    explicit OutputBuffers(HostRecord* record) {
        for (std::int32_t pin = 0; pin < outputCount; ++pin) {
            channels[pin].assign(256, std::numeric_limits<float>::quiet_NaN());
            PinProperties properties{};
            send(record, ModuleOpcodeGetPinProperties, pin, &properties);
            *static_cast<float**>(properties.variable) = channels[pin].data();
        }
    }
    bool written(std::size_t count) const {
        for (const std::vector<float>& channel : channels) {
            for (std::size_t i = 0; i < count; ++i) {
                if (std::isnan(channel[i])) {
                    return false;
                }
            }
        }
        return true;
    }
    std::array<std::vector<float>, outputCount> channels;
};

class PluginInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    }
    PluginLibrary library;
};

TEST_F(PluginInstance, TwoInstancesFromMainAreIndependent) {
    FakeHost host;
    HostRecord* first = library.entry()(FakeHost::callback());
    HostRecord* second = library.entry()(FakeHost::callback());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    host.attach(first);
    host.attach(second);
    for (HostRecord* record : {first, second}) {
        std::uint32_t magic = 0;
        std::memcpy(&magic, record, sizeof magic);
        EXPECT_EQ(magic, 0x5158507Bu);
    }

    host.sampleClock = 1000;
    send(first, ModuleOpcodeOpen);
    send(second, ModuleOpcodeOpen);
    ASSERT_EQ(host.calls.size(), 4u);
    const std::pair<HostRecord*, std::int32_t> opened[] = {{first, HostRequestGetSampleClock},
                                                           {first, HostRequestGetPinCount},
                                                           {second, HostRequestGetSampleClock},
                                                           {second, HostRequestGetPinCount}};
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        EXPECT_EQ(host.calls[i].record, opened[i].first) << "call " << i;
        EXPECT_EQ(host.calls[i].code, opened[i].second) << "call " << i;
    }

    HostEvent event{5000, EventTypeHook, 0, 0, 0};
    send(first, ModuleOpcodeQueueEvent, 0, &event);
    EXPECT_EQ(send(first, ModuleOpcodeQueryQueueEmpty), 0);
    EXPECT_EQ(send(second, ModuleOpcodeQueryQueueEmpty), 1);

    OutputBuffers firstBuffers(first);
    OutputBuffers secondBuffers(second);
    host.clear();
    first->processEntry(first, 0, 64);
    EXPECT_TRUE(firstBuffers.written(64));
    EXPECT_FALSE(secondBuffers.written(1));
    ASSERT_FALSE(host.calls.empty());
    for (const HostCall& call : host.calls) {
        EXPECT_EQ(call.record, first);
    }

    EXPECT_EQ(send(first, ModuleOpcodeClose), 1);
    host.detach(first);
    second->processEntry(second, 0, 64);
    EXPECT_TRUE(secondBuffers.written(64));
    EXPECT_EQ(send(second, ModuleOpcodeClose), 1);
}

TEST_F(PluginInstance, WithoutCallbackRunsOnTheDeclaredPins) {
    HostRecord* record = library.entry()(nullptr);
    ASSERT_NE(record, nullptr);
    send(record, ModuleOpcodeOpen);
    PinProperties properties{};
    for (std::int32_t pin = 0; pin < declaredPins; ++pin) {
        EXPECT_EQ(send(record, ModuleOpcodeGetPinProperties, pin, &properties), 1);
    }
    EXPECT_EQ(send(record, ModuleOpcodeGetPinProperties, declaredPins, &properties), 0);
    OutputBuffers buffers(record);
    record->processEntry(record, 0, 64);
    EXPECT_TRUE(buffers.written(64));
    EXPECT_EQ(send(record, 11), 0);
    EXPECT_EQ(send(record, -1), 0);
    EXPECT_EQ(send(record, ModuleOpcodeClose), 1);
}

} // namespace
} // namespace tactorium::testing
