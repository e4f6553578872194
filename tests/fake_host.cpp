/*
 * Every request routed here is stored in calls and then answered, with log as the one place where
 * both happen. Each override packs its arguments into a HostCall and gives log a fallback answer,
 * which a script can replace. The queries at the end filter calls afresh each time, so clearing it
 * resets them too. The records list remembers what was attached so that the destructor can remove
 * those routes before the host is gone.
 */
#include "tests/fake_host.h"

#include <algorithm>

namespace tactorium::testing {

FakeHost::~FakeHost() {
    for (HostRecord* record : records) {
        hostkit::CallbackRouter::detach(record);
    }
}

void FakeHost::attach(HostRecord* record) {
    hostkit::CallbackRouter::attach(record, *this);
    records.push_back(record);
}

void FakeHost::detach(HostRecord* record) {
    hostkit::CallbackRouter::detach(record);
    // Drops every entry equal to record, so one attached twice is forgotten in a single call.
    records.erase(std::remove(records.begin(), records.end(), record), records.end());
}

void FakeHost::outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                             std::uint32_t time) noexcept {
    log({record, HostRequestSetOutputStatus, pin, status,
         reinterpret_cast<void*>(static_cast<std::uintptr_t>(time)), 0.0f, time},
        0);
}

std::uint32_t FakeHost::answerSampleClock(HostRecord* record) noexcept {
    return static_cast<std::uint32_t>(
        log({record, HostRequestGetSampleClock, 0, 0, nullptr, 0.0f, 0}, sampleClock));
}

std::intptr_t FakeHost::answerPinCount(HostRecord* record) noexcept {
    return log({record, HostRequestGetPinCount, 0, 0, nullptr, 0.0f, 0}, pinCount);
}

const TimeInfo* FakeHost::answerTimeInfo(HostRecord* record) noexcept {
    // A scripted answer is taken as an address here, so a script must return 0 or point to a
    // TimeInfo that outlives its use.
    return reinterpret_cast<const TimeInfo*>(
        log({record, HostRequestGetTimeInfo, 0, TIME_INFO_REQUEST_MASK, nullptr, 0.0f, 0},
            timeInfoAvailable ? reinterpret_cast<std::intptr_t>(&timeInfo) : 0));
}

std::intptr_t FakeHost::answerOther(HostRecord* record, std::int32_t code, std::int32_t index,
                                    std::int32_t value, void* pointer, float opt) noexcept {
    return log({record, code, index, value, pointer, opt, 0}, 0);
}

std::intptr_t FakeHost::log(const HostCall& call, std::intptr_t answer) {
    calls.push_back(call);
    if (script) {
        // A scripted 0 counts as an answer; only nullopt falls through to the fallback.
        if (const std::optional<std::intptr_t> scripted = script(calls.back())) {
            return *scripted;
        }
    }
    return answer;
}

std::vector<HostCall> FakeHost::callsWithCode(std::int32_t code) const {
    std::vector<HostCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [code](const HostCall& call) { return call.code == code; });
    return found;
}

std::vector<Announcement> FakeHost::announcements() const {
    std::vector<Announcement> found;
    // Keeps the order of the calls: pin 2 going to status 1 at time 64 becomes {64, 2, 1}.
    for (const HostCall& call : callsWithCode(HostRequestSetOutputStatus)) {
        found.push_back({call.time, call.index, call.value});
    }
    return found;
}

std::size_t FakeHost::timeInfoRequests() const {
    return callsWithCode(HostRequestGetTimeInfo).size();
}

} // namespace tactorium::testing
