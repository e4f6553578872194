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
    records.erase(std::remove(records.begin(), records.end(), record), records.end());
}

std::intptr_t FakeHost::answer(HostRecord* record, std::int32_t code, std::int32_t index,
                               std::int32_t value, void* pointer, float opt) noexcept {
    calls.push_back({record, code, index, value, pointer, opt});
    return answerFromFields(calls.back());
}

std::intptr_t FakeHost::answerFromFields(const HostCall& call) {
    if (script) {
        if (const std::optional<std::intptr_t> scripted = script(call)) {
            return *scripted;
        }
    }
    switch (call.code) {
    case HostRequestGetSampleClock:
        return sampleClock;
    case HostRequestGetPinCount:
        return pinCount;
    case HostRequestGetTimeInfo:
        return timeInfoAvailable ? reinterpret_cast<std::intptr_t>(&timeInfo) : 0;
    default:
        return 0;
    }
}

std::vector<HostCall> FakeHost::callsWithCode(std::int32_t code) const {
    std::vector<HostCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [code](const HostCall& call) { return call.code == code; });
    return found;
}

std::vector<Announcement> FakeHost::announcements() const {
    std::vector<Announcement> found;
    for (const HostCall& call : callsWithCode(HostRequestSetOutputStatus)) {
        found.push_back({call.sampleTime(), call.index, call.value});
    }
    return found;
}

std::size_t FakeHost::timeInfoRequests() const {
    return callsWithCode(HostRequestGetTimeInfo).size();
}

} // namespace tactorium::testing
