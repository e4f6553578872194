// Instances made through the loaded plug-in's `main`, driven only through their records, as a
// host drives them: every call crosses the real boundary and its calling convention.
#include "host/host_event.h"
#include "host_kit/module_instance.h"
#include "host_kit/plugin_library.h"
#include "tests/fake_host.h"
#include "tests/plugin/pin_census.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tactorium::testing {
namespace {

// The host's buffers for one instance's outputs, NaN where the module has not written.
struct OutputBuffers {
    // Sizes the channels from the pin descriptions, then checks that count against the one the
    // instance learned for itself. The instance writes straight into these vectors, so they must
    // not be resized once connected and must outlive the process calls.
    explicit OutputBuffers(hostkit::ModuleInstance& instance)
        : channels(outputsDescribed(instance)) {
        instance.learnOutputs();
        EXPECT_EQ(instance.getOutputCount(), channels.size());
        for (std::size_t output = 0; output < instance.getOutputCount(); ++output) {
            channels[output].assign(256, std::numeric_limits<float>::quiet_NaN());
            instance.connectOutput(output, channels[output].data());
        }
    }
    // The audio outputs among the pins the record describes.
    static std::size_t outputsDescribed(hostkit::ModuleInstance& instance) {
        std::size_t outputs = 0;
        PinProperties pin{};
        // describePin() answers false for the first index past the last pin, which ends the loop.
        for (std::int32_t index = 0; instance.describePin(index, pin); ++index) {
            outputs +=
                pin.direction == PinDirectionOutput && pin.dataType == PinDataTypeAudioStream;
        }
        return outputs;
    }
    // True when none of the first count samples of any channel is still NaN; count may be at most
    // 256, the length of a channel. The values themselves are not judged.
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
    std::vector<std::vector<float>> channels;
};

// Loads the plug-in anew for each test. The library is a fixture member, so it outlives the
// instances, which are locals of the test bodies and run its code.
class PluginInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so getEntry() is not used
        // after a failed load.
        ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    }
    hostkit::PluginLibrary library;
};

// Both instances share one fake host, so the record in each call is what tells them apart.
TEST_F(PluginInstance, TwoInstancesFromMainAreIndependent) {
    FakeHost host;
    hostkit::ModuleInstance first(library.getEntry(), &host);
    hostkit::ModuleInstance second(library.getEntry(), &host);
    ASSERT_TRUE(first.created());
    ASSERT_TRUE(second.created());
    EXPECT_NE(first.getRecord(), second.getRecord());
    for (const hostkit::ModuleInstance* instance : {&first, &second}) {
        std::uint32_t magic = 0;
        std::memcpy(&magic, instance->getRecord(), sizeof magic);
        EXPECT_EQ(magic, 0x5158507Bu);
    }

    // Set before Open, because opening asks the host for the sample clock.
    host.sampleClock = 1000;
    first.dispatch(ModuleOpcodeOpen);
    second.dispatch(ModuleOpcodeOpen);
    // Each Open makes two requests, clock first and then pin count. The count is asserted because
    // the loop below indexes opened by the host's calls.
    ASSERT_EQ(host.calls.size(), 4u);
    const std::pair<HostRecord*, std::int32_t> opened[] = {
        {first.getRecord(), HostRequestGetSampleClock},
        {first.getRecord(), HostRequestGetPinCount},
        {second.getRecord(), HostRequestGetSampleClock},
        {second.getRecord(), HostRequestGetPinCount}};
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        EXPECT_EQ(host.calls[i].record, opened[i].first) << "call " << i;
        EXPECT_EQ(host.calls[i].code, opened[i].second) << "call " << i;
    }

    // Queued on the first instance alone; the second's queue must stay empty.
    HostEvent event{5000, EventTypeHook, 0, 0, 0};
    first.dispatch(ModuleOpcodeQueueEvent, 0, 0, &event);
    EXPECT_FALSE(first.queueEmpty());
    EXPECT_TRUE(second.queueEmpty());

    OutputBuffers firstBuffers(first);
    OutputBuffers secondBuffers(second);
    // Cleared after the buffers are connected, so the list holds just the calls made by the
    // process call that follows.
    host.clear();
    first.process(0, 64);
    EXPECT_TRUE(firstBuffers.written(64));
    EXPECT_FALSE(secondBuffers.written(1));
    // Without this, an empty list would let the loop below pass unchecked.
    ASSERT_FALSE(host.calls.empty());
    for (const HostCall& call : host.calls) {
        EXPECT_EQ(call.record, first.getRecord());
    }

    // The second instance must still render after the first is closed.
    EXPECT_EQ(first.close(), 1);
    second.process(0, 64);
    EXPECT_TRUE(secondBuffers.written(64));
    EXPECT_EQ(second.close(), 1);
}

TEST_F(PluginInstance, WithoutCallbackRunsOnTheDeclaredPins) {
    hostkit::ModuleInstance instance(library.getEntry(), nullptr);
    ASSERT_TRUE(instance.created());
    // The pins described before Open, where no host has been asked anything.
    const std::int32_t declaredPins = takePinCensus(instance).pins;
    // Keeps the loop over the pins from passing with nothing to check.
    ASSERT_GT(declaredPins, 0);
    instance.dispatch(ModuleOpcodeOpen);
    PinProperties properties{};
    for (std::int32_t pin = 0; pin < declaredPins; ++pin) {
        EXPECT_TRUE(instance.describePin(pin, properties));
    }
    // Pins are numbered from 0, so declaredPins is the first index past the end. Its refusal shows
    // that opening without a host added no pins.
    EXPECT_FALSE(instance.describePin(declaredPins, properties));
    OutputBuffers buffers(instance);
    instance.process(0, 64);
    EXPECT_TRUE(buffers.written(64));
    // Both codes are answered with 0, and the instance still closes normally afterwards.
    EXPECT_EQ(instance.dispatch(11), 0);
    EXPECT_EQ(instance.dispatch(-1), 0);
    EXPECT_EQ(instance.close(), 1);
}

} // namespace
} // namespace tactorium::testing
