#include "tools/minihost/host_instance.h"

#include <algorithm>
#include <cstring>

namespace minihost {

namespace {

// The callback carries no context of its own: the record says which instance is asking.
std::vector<HostInstance*>& liveInstances() {
    static std::vector<HostInstance*> instances;
    return instances;
}

long strayCount = 0;

HostInstance* instanceOf(HostRecord* record) {
    for (HostInstance* instance : liveInstances()) {
        if (instance->record() == record) {
            return instance;
        }
    }
    return nullptr;
}

} // namespace

HostInstance::HostInstance(PluginEntry entry) {
    liveInstances().push_back(this);
    record_ = entry(&HostInstance::callback);
}

HostInstance::~HostInstance() {
    close();
    auto& instances = liveInstances();
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
}

long HostInstance::strayRequests() {
    return strayCount;
}

std::int32_t HostInstance::dispatch(ModuleOpcode code, std::int32_t index, std::int32_t value,
                                    void* pointer, float opt) {
    return record_->dispatchEntry(record_, code, index, value, pointer, opt);
}

void HostInstance::setSampleRate(float rate) {
    dispatch(ModuleOpcodeSetSampleRate, 0, 0, nullptr, rate);
}

void HostInstance::setBlockSize(std::int32_t size) {
    dispatch(ModuleOpcodeSetBlockSize, 0, size);
}

void HostInstance::open() {
    dispatch(ModuleOpcodeOpen);
}

void HostInstance::resume() {
    dispatch(ModuleOpcodeResume);
}

void HostInstance::close() {
    if (record_ == nullptr) {
        return;
    }
    dispatch(ModuleOpcodeClose);
    record_ = nullptr;
}

bool HostInstance::queueEmpty() {
    return dispatch(ModuleOpcodeQueryQueueEmpty) != 0;
}

bool HostInstance::describeModule(ModuleProperties& record) {
    return dispatch(ModuleOpcodeGetModuleProperties, 0, 0, &record) != 0;
}

bool HostInstance::describePin(std::int32_t index, PinProperties& record) {
    return dispatch(ModuleOpcodeGetPinProperties, index, 0, &record) != 0;
}

bool HostInstance::connectBuffer(std::int32_t pin, float* buffer) {
    PinProperties properties{};
    if (!describePin(pin, properties) || properties.variable == nullptr) {
        return false;
    }
    *static_cast<float**>(properties.variable) = buffer;
    return true;
}

void HostInstance::queuePinValue(std::uint32_t time, std::int32_t pin, std::int32_t value,
                                 PinStatus status) {
    eventRecord_ = HostEvent{time, EventTypePinStatus, static_cast<std::int32_t>(status), value,
                             static_cast<std::uint32_t>(pin)};
    dispatch(ModuleOpcodeQueueEvent, 0, 0, &eventRecord_);
    std::memset(&eventRecord_, 0xA5, sizeof eventRecord_);
}

void HostInstance::process(std::int32_t offset, std::uint32_t count) {
    inProcess_ = true;
    callClock_ = sampleClock;
    callCount_ = count;
    record_->processEntry(record_, offset, count);
    inProcess_ = false;
    sampleClock += count;
}

intptr_t TCT_CDECL HostInstance::callback(HostRecord* record, std::int32_t code, std::int32_t index,
                                          std::int32_t, void* pointer, float) {
    HostInstance* instance = instanceOf(record);
    if (instance == nullptr) {
        ++strayCount;
        return 0;
    }
    return instance->answer(code, index, pointer);
}

intptr_t HostInstance::answer(std::int32_t code, std::int32_t index, void* pointer) {
    Heard entry;
    switch (code) {
    case HostRequestSetOutputStatus:
        entry.kind = Heard::Kind::Announcement;
        entry.pin = index;
        // The sample time travels in the pointer argument.
        entry.time = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
        entry.insideBlock = inProcess_ && entry.time - callClock_ < callCount_;
        heard.push_back(entry);
        return 0;
    case HostRequestGetSampleClock:
        return static_cast<intptr_t>(sampleClock);
    case HostRequestGetPinCount:
        return pinCount;
    case HostRequestGetTimeInfo:
        entry.kind = Heard::Kind::TimeRequest;
        entry.answer = timeAnswer;
        heard.push_back(entry);
        if (!timeAnswer) {
            return 0;
        }
        answered_ = *timeAnswer;
        return reinterpret_cast<intptr_t>(&answered_);
    default:
        return 0;
    }
}

} // namespace minihost
