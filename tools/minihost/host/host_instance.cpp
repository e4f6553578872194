#include "tools/minihost/host/host_instance.h"

#include <new>

namespace minihost {

HostInstance::HostInstance(PluginEntry entry) : module_(entry, this) {}

void HostInstance::process(std::int32_t offset, std::uint32_t count) {
    inProcess_ = true;
    callClock_ = sampleClock;
    callCount_ = count;
    module_.process(offset, count);
    inProcess_ = false;
    sampleClock += count;
    if (lostHeard_) {
        lostHeard_ = false;
        throw std::bad_alloc();
    }
}

void HostInstance::keep(const Heard& entry) noexcept {
    try {
        heard.push_back(entry);
    } catch (const std::bad_alloc&) {
        lostHeard_ = true;
    }
}

void HostInstance::outputChanged(HostRecord*, std::int32_t pin, std::int32_t,
                                 std::uint32_t time) noexcept {
    Heard entry;
    entry.kind = Heard::Kind::Announcement;
    entry.pin = pin;
    entry.time = time;
    entry.insideBlock = inProcess_ && time - callClock_ < callCount_;
    keep(entry);
}

std::uint32_t HostInstance::answerSampleClock(HostRecord*) noexcept {
    return sampleClock;
}

std::intptr_t HostInstance::answerPinCount(HostRecord*) noexcept {
    return pinCount;
}

const TimeInfo* HostInstance::answerTimeInfo(HostRecord*) noexcept {
    Heard entry;
    entry.kind = Heard::Kind::TimeRequest;
    entry.answer = timeAnswer;
    keep(entry);
    if (!timeAnswer) {
        return nullptr;
    }
    answered_ = *timeAnswer;
    return &answered_;
}

} // namespace minihost
