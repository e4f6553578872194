/*
 * Runs a module one block at a time and answers what it asks in the meantime. process marks the
 * block's start and length, answer uses those marks to judge announcements, and keep stores them
 * in order of arrival.
 */
#include "tools/minihost/host_instance.h"

#include <new>

namespace minihost {

HostInstance::HostInstance(PluginEntry entry) : module_(entry, this) {}

void HostInstance::process(std::int32_t offset, std::uint32_t count) {
    inProcess_ = true;
    callClock_ = sampleClock;
    callCount_ = count;
    module_.process(offset, count);
    inProcess_ = false;
    // Advanced only after the module returns, so clock requests during the block get its first
    // sample's time.
    sampleClock += count;
    if (lostHeard_) {
        lostHeard_ = false;
        throw std::bad_alloc();
    }
}

// An exception must not leave the noexcept callback, so a failed allocation is only flagged here;
// process throws it once the module has returned.
void HostInstance::keep(const Heard& entry) noexcept {
    try {
        heard.push_back(entry);
    } catch (const std::bad_alloc&) {
        lostHeard_ = true;
    }
}

std::intptr_t HostInstance::answer(HostRecord*, std::int32_t code, std::int32_t index, std::int32_t,
                                   void* pointer, float) noexcept {
    Heard entry;
    switch (code) {
    case HostRequestSetOutputStatus:
        entry.kind = Heard::Kind::Announcement;
        entry.pin = index;
        // The sample time travels in the pointer argument.
        entry.time = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
        // Unsigned subtraction checks both ends at once: with a block at 1000 of 64 samples, 1063
        // gives 63 and is inside, while 999 wraps to 4294967295 and is outside.
        entry.insideBlock = inProcess_ && entry.time - callClock_ < callCount_;
        keep(entry);
        return 0;
    case HostRequestGetSampleClock:
        return static_cast<std::intptr_t>(sampleClock);
    case HostRequestGetPinCount:
        return pinCount;
    case HostRequestGetTimeInfo:
        entry.kind = Heard::Kind::TimeRequest;
        entry.answer = timeAnswer;
        keep(entry);
        if (!timeAnswer) {
            return 0;
        }
        // Copied to a member because the module receives its address, which must outlive this
        // call.
        answered_ = *timeAnswer;
        return reinterpret_cast<std::intptr_t>(&answered_);
    default:
        return 0;
    }
}

} // namespace minihost
