/*
 * Builds a clock module on a benchmark host, then queues divide events and runs blocks through it.
 * Both take one of two paths, the record's entries or direct calls on the module, and both use the
 * same driver, whose host sample places the next block and its events.
 */
#include "bench/clock_instance.h"

#include "framework/module_base.h"
#include "framework/module_factory.h"
#include "host/host_event.h"
#include "host/pin_status.h"
#include "modules/clock/clock_module.h"

#include <algorithm>
#include <cstdlib>

namespace tactorium::bench {

ClockInstance::ClockInstance(std::uint32_t blockLength, std::int32_t pulseDivide,
                             std::uint32_t bufferLength)
    : length(blockLength), divide(pulseDivide),
      bufferLength(bufferLength != 0 ? bufferLength : blockLength),
      instance(&createModuleInstance, &host), driver(instance, BenchHost::transport()) {
    // Must precede bringUp: the host answers time requests through this pointer, which is null
    // until now.
    host.drivenBy(driver);
    if (!instance.created()) {
        std::abort();
    }
    instance.bringUp(static_cast<float>(BenchHost::sampleRate), static_cast<std::int32_t>(length));
    for (std::size_t output = 0; output < instance.getOutputCount(); ++output) {
        // The parameter hides the member and may be 0, so the resolved length needs this->.
        buffers[output].assign(this->bufferLength, 0.0f);
        instance.connectOutput(output, buffers[output].data());
    }
    queueDivide(0);
}

ModuleBase& ClockInstance::module() {
    return *static_cast<ModuleBase*>(instance.getRecord()->module);
}

void ClockInstance::queueDivide(std::uint32_t offset, Path path) {
    // Event times are absolute: the clock at the next block's start plus the offset.
    const std::uint32_t time = driver.clockAt(driver.getHostSample()) + offset;
    if (path == Path::Entry) {
        instance.queuePinValue(time, ClockModule::PulseDividePin, divide);
        return;
    }
    HostEvent event{time, EventTypePinStatus, PinStatusOneOff, divide,
                    static_cast<std::uint32_t>(ClockModule::PulseDividePin)};
    module().dispatch(ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
}

void ClockInstance::block() {
    block(length, Path::Entry);
}

void ClockInstance::block(std::uint32_t samples, Path path) {
    if (samples > bufferLength) {
        std::abort();
    }
    if (path == Path::Entry) {
        driver.call(0, samples);
        return;
    }
    // The driver begins the call before the module processes and advances afterwards, so the next
    // block starts where this one ended.
    driver.beginCall(0);
    module().process(0, samples);
    driver.advance(samples);
}

void ClockInstance::skip(std::uint64_t samples) {
    while (samples > 0) {
        // With buffers of 4096, skipping 5000 samples takes pieces of 4096 and 904.
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, bufferLength));
        block(piece, Path::Uncounted);
        samples -= piece;
    }
}

} // namespace tactorium::bench
