#include "adapters/lv2/module_host.h"

#include "adapters/lv2/record_owner.h"
#include "framework/module_factory.h"
#include "host/module_opcode.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"

namespace tactorium::lv2 {

ModuleHost::ModuleHost(double sampleRate, std::int32_t blockSize)
    : sampleRate_(sampleRate), blockSize_(blockSize) {}

bool ModuleHost::allocate() {
    return levels_.allocate(static_cast<std::size_t>(blockSize_));
}

ModuleHost::~ModuleHost() {
    close();
}

void ModuleHost::close() {
    if (record_ != nullptr) {
        record_->dispatchEntry(record_, ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
        record_ = nullptr;
    }
}

bool ModuleHost::start() {
    close();
    clock_ = 0;
    levels_.reset();
    record_ = createModuleInstance(&ModuleHost::callback);
    if (record_ == nullptr) {
        return false;
    }
    setRecordOwner(*record_, this);
    if (!readPins()) {
        close();
        return false;
    }
    record_->dispatchEntry(record_, ModuleOpcodeSetSampleRate, 0, 0, nullptr,
                           static_cast<float>(sampleRate_));
    record_->dispatchEntry(record_, ModuleOpcodeSetBlockSize, 0, blockSize_, nullptr, 0.0f);
    record_->dispatchEntry(record_, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    return true;
}

// The pins in the module's order: the audio outputs become the plug-in's outputs in that
// order, and the one enumerated input its divide control.
bool ModuleHost::readPins() {
    std::size_t outputs = 0;
    dividePin_ = -1;
    pinCount_ = 0;
    for (;;) {
        PinProperties pin{};
        if (record_->dispatchEntry(record_, ModuleOpcodeGetPinProperties, pinCount_, 0, &pin,
                                   0.0f) == 0) {
            break;
        }
        const bool output = pin.direction == PinDirectionOutput;
        if (output && pin.dataType == PinDataTypeAudioStream && pin.variable != nullptr &&
            outputs < outputCount) {
            outputPins_[outputs] = pinCount_;
            slots_[outputs] = static_cast<float**>(pin.variable);
            outputNames_[outputs] = pin.name;
            ++outputs;
        } else if (!output && pin.dataType == PinDataTypeEnumValue && dividePin_ < 0 &&
                   choices_.read(pin.typeExtra, pin.defaultValue)) {
            dividePin_ = pinCount_;
            divideName_ = pin.name;
        } else {
            return false;
        }
        ++pinCount_;
    }
    return outputs == outputCount && dividePin_ >= 0;
}

void ModuleHost::queueDivide(std::uint32_t time, std::int32_t value) {
    event_ = HostEvent{time, EventTypePinStatus, PinStatusOneOff, value,
                       static_cast<std::uint32_t>(dividePin_)};
    record_->dispatchEntry(record_, ModuleOpcodeQueueEvent, 0, 0, &event_, 0.0f);
}

void ModuleHost::beginWindow(std::uint64_t start, float* const buffers[outputCount],
                             std::size_t length) {
    windowStart_ = start;
    for (std::size_t i = 0; i < outputCount; ++i) {
        windowBuffers_[i] = buffers[i];
        *slots_[i] = buffers[i];
    }
    levels_.beginWindow(static_cast<std::uint32_t>(start), length);
}

void ModuleHost::process(std::int32_t offset, std::uint32_t count,
                         const TransportFollower* transport) {
    callStart_ = windowStart_ + static_cast<std::uint64_t>(offset);
    callOffset_ = offset;
    transport_ = transport;
    record_->processEntry(record_, offset, count);
    clock_ = callStart_ + count;
}

void ModuleHost::endWindow() {
    levels_.write(windowBuffers_);
}

intptr_t TCT_CDECL ModuleHost::callback(HostRecord* record, std::int32_t code, std::int32_t index,
                                        std::int32_t, void* pointer, float) {
    auto* host = record != nullptr ? static_cast<ModuleHost*>(recordOwner(*record)) : nullptr;
    return host != nullptr ? host->answer(code, index, pointer) : 0;
}

intptr_t ModuleHost::answer(std::int32_t code, std::int32_t index, void* pointer) {
    switch (code) {
    case HostRequestSetOutputStatus:
        for (std::size_t i = 0; i < outputCount; ++i) {
            if (outputPins_[i] == index) {
                // The sample time travels in the pointer argument.
                levels_.note(i,
                             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
            }
        }
        return 0;
    case HostRequestGetSampleClock:
        return static_cast<intptr_t>(static_cast<std::uint32_t>(clock_));
    case HostRequestGetPinCount:
        return pinCount_;
    case HostRequestGetTimeInfo: {
        if (transport_ == nullptr) {
            return 0;
        }
        const TransportAnswer now = transport_->answerAt(callStart_, callOffset_);
        answered_ = TimeInfo{};
        answered_.beatPosition = now.beatPosition;
        answered_.tempo = now.tempo;
        answered_.flags = now.running ? TIME_INFO_TRANSPORT_RUNNING : 0u;
        return reinterpret_cast<intptr_t>(&answered_);
    }
    default:
        return 0;
    }
}

} // namespace tactorium::lv2
