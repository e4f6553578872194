#include "bench/clock_instance.h"

#include "framework/module_base.h"
#include "framework/module_factory.h"
#include "host/host_event.h"
#include "host/module_opcode.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "modules/clock/clock_module.h"

#include <algorithm>
#include <cstdlib>

namespace tactorium::bench {

ClockInstance::ClockInstance(std::uint32_t blockLength, std::int32_t pulseDivide,
                             std::uint32_t bufferLength)
    : record(createModuleInstance(BenchHost::callback())), length(blockLength), divide(pulseDivide),
      bufferLength(bufferLength != 0 ? bufferLength : blockLength) {
    if (record == nullptr) {
        std::abort();
    }
    record->dispatchEntry(record, ModuleOpcodeSetSampleRate, 0, 0, nullptr,
                          static_cast<float>(BenchHost::sampleRate));
    record->dispatchEntry(record, ModuleOpcodeSetBlockSize, 0, static_cast<std::int32_t>(length),
                          nullptr, 0.0f);
    record->dispatchEntry(record, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    for (std::int32_t pin = 0; pin < outputCount; ++pin) {
        buffers[pin].assign(this->bufferLength, 0.0f);
        PinProperties properties{};
        record->dispatchEntry(record, ModuleOpcodeGetPinProperties, pin, 0, &properties, 0.0f);
        *static_cast<float**>(properties.variable) = buffers[pin].data();
    }
    queueDivide(0);
}

ClockInstance::~ClockInstance() {
    record->dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
}

ModuleBase& ClockInstance::module() {
    return *static_cast<ModuleBase*>(record->module);
}

void ClockInstance::queueDivide(std::uint32_t offset, Path path) {
    HostEvent event{static_cast<std::uint32_t>(hostSample) + offset, EventTypePinStatus,
                    PinStatusOneOff, divide,
                    static_cast<std::uint32_t>(ClockModule::PulseDividePin)};
    if (path == Path::Entry) {
        record->dispatchEntry(record, ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
    } else {
        module().dispatch(ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
    }
}

void ClockInstance::block() {
    block(length, Path::Entry);
}

void ClockInstance::block(std::uint32_t samples, Path path) {
    if (samples > bufferLength) {
        std::abort();
    }
    host.moveTo(hostSample);
    if (path == Path::Entry) {
        record->processEntry(record, 0, samples);
    } else {
        module().process(0, samples);
    }
    hostSample += samples;
}

void ClockInstance::skip(std::uint64_t samples) {
    while (samples > 0) {
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, bufferLength));
        block(piece, Path::Uncounted);
        samples -= piece;
    }
}

} // namespace tactorium::bench
