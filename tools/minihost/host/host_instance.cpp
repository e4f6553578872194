/*
 * Stands between the plug-in and the host: calls go in through process, and the requests made
 * meanwhile are answered from the public fields and kept in `heard`.
 */
#include "tools/minihost/host/host_instance.h"

#include <new>

namespace tactorium::minihost {

// `module` is the last member, so the others are ready if main calls back during construction.
HostInstance::HostInstance(PluginEntry entry) : module(entry, this, this) {}

void HostInstance::keepHeard() {
    if (lostHeard) {
        lostHeard = false;
        throw std::bad_alloc();
    }
}

std::uint32_t HostInstance::sampleClock() const {
    return clock != nullptr ? clock->clockAt(clock->getHostSample()) : 0;
}

void HostInstance::process(HostRecord* record, std::int32_t offset, std::uint32_t count) noexcept {
    // Entries last until the next call, so they must be read before it.
    heard.clear();
    inProcess = true;
    callClock = sampleClock();
    callCount = count;
    EntryCalls::process(record, offset, count);
    inProcess = false;
}

void HostInstance::keep(const Heard& entry) noexcept {
    try {
        heard.push_back(entry);
    } catch (const std::bad_alloc&) {
        lostHeard = true;
    }
}

void HostInstance::outputChanged(HostRecord*, std::int32_t pin, std::int32_t,
                                 std::uint32_t time) noexcept {
    Heard entry;
    entry.kind = Heard::Kind::Announcement;
    entry.pin = pin;
    entry.time = time;
    // Unsigned subtraction handles a clock that wraps: with callClock 4294967290 and 64 samples,
    // time 10 gives 16, inside. A time before the block gives a huge difference, outside.
    entry.insideBlock = inProcess && time - callClock < callCount;
    keep(entry);
}

std::uint32_t HostInstance::answerSampleClock(HostRecord*) noexcept {
    return sampleClock();
}

std::intptr_t HostInstance::answerPinCount(HostRecord*) noexcept {
    return pinCount;
}

const TimeInfo* HostInstance::answerTimeInfo(HostRecord*) noexcept {
    const TimeInfo* answer = transport != nullptr ? transport->answerTimeInfo()
                             : timeAnswer         ? &*timeAnswer
                                                  : nullptr;
    Heard entry;
    entry.kind = Heard::Kind::TimeRequest;
    if (answer != nullptr) {
        entry.answer = *answer;
        answered = *answer;
    }
    keep(entry);
    // The plug-in gets a pointer to this instance's own copy, which the next answered request
    // overwrites.
    return answer != nullptr ? &answered : nullptr;
}

} // namespace tactorium::minihost
