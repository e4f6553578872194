#include "bench/clock_instance.h"

#include "framework/module_factory.h"
#include "host/host_event.h"
#include "host/module_opcode.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "modules/clock/clock_module.h"

#include <cstdlib>

namespace tactorium::bench {

ClockInstance::ClockInstance(std::uint32_t blockLength, std::int32_t pulseDivide)
    : record(createModuleInstance(BenchHost::callback())), length(blockLength),
      divide(pulseDivide) {
    if (record == nullptr) {
        std::abort();
    }
    record->dispatchEntry(record, ModuleOpcodeSetSampleRate, 0, 0, nullptr,
                          static_cast<float>(BenchHost::sampleRate));
    record->dispatchEntry(record, ModuleOpcodeSetBlockSize, 0, static_cast<std::int32_t>(length),
                          nullptr, 0.0f);
    record->dispatchEntry(record, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    for (std::int32_t pin = 0; pin < outputCount; ++pin) {
        buffers[pin].assign(length, 0.0f);
        PinProperties properties{};
        record->dispatchEntry(record, ModuleOpcodeGetPinProperties, pin, 0, &properties, 0.0f);
        *static_cast<float**>(properties.variable) = buffers[pin].data();
    }
    queueDivide(0);
}

ClockInstance::~ClockInstance() {
    record->dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
}

void ClockInstance::queueDivide(std::uint32_t offset) {
    HostEvent event{static_cast<std::uint32_t>(hostSample) + offset, EventTypePinStatus,
                    PinStatusOneOff, divide,
                    static_cast<std::uint32_t>(ClockModule::PulseDividePin)};
    record->dispatchEntry(record, ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
}

void ClockInstance::block() {
    host.moveTo(hostSample);
    record->processEntry(record, 0, length);
    hostSample += length;
}

} // namespace tactorium::bench
