#include "tests/fake_host.h"

#include <algorithm>
#include <map>

namespace tactorium::testing {

namespace {

std::map<HostRecord*, FakeHost*>& registry() {
    static std::map<HostRecord*, FakeHost*> hosts;
    return hosts;
}

} // namespace

FakeHost::~FakeHost() {
    for (HostRecord* record : records) {
        registry().erase(record);
    }
}

void FakeHost::attach(HostRecord* record) {
    registry()[record] = this;
    records.push_back(record);
}

void FakeHost::detach(HostRecord* record) {
    registry().erase(record);
    records.erase(std::remove(records.begin(), records.end(), record), records.end());
}

std::intptr_t TCT_CDECL FakeHost::dispatch(HostRecord* record, std::int32_t code,
                                           std::int32_t index, std::int32_t value, void* pointer,
                                           float opt) {
    const auto found = registry().find(record);
    if (found == registry().end()) {
        return 0;
    }
    FakeHost& host = *found->second;
    host.calls.push_back({record, code, index, value, pointer, opt});
    return host.answer(host.calls.back());
}

std::intptr_t FakeHost::answer(const HostCall& call) {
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

void FakeHost::setTime(double tempo, double beatPosition, bool running) {
    timeInfoAvailable = true;
    timeInfo.tempo = tempo;
    timeInfo.beatPosition = beatPosition;
    timeInfo.flags = running ? TIME_INFO_TRANSPORT_RUNNING : 0u;
}

} // namespace tactorium::testing
