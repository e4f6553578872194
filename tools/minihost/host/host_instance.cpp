/*
 * Wraps the calls to main, dispatch and process so that the control words are read before each and
 * compared and put back after it, and records what the plug-in says through callbacks meanwhile.
 * The callbacks compare the words too, since a change undone before the entry returns would
 * otherwise go unseen. The first change is held as text until takeControlWordsChange collects it.
 * Announcements and time requests gather in one list, which process empties at its start.
 */
#include "tools/minihost/host/host_instance.h"

#include <new>
#include <utility>

namespace tactorium::minihost {

HostInstance::HostInstance(PluginEntry entry) : module(entry, this, this) {}

std::optional<std::string> HostInstance::takeControlWordsChange() {
    if (!wordsChanged) {
        return std::nullopt;
    }
    wordsChanged = false;
    return std::move(wordsChange);
}

void HostInstance::enterPlugin() noexcept {
    hostWords = ControlWords::current();
}

void HostInstance::leavePlugin(const char* entry) noexcept {
    const ControlWords after = ControlWords::current();
    if (after == hostWords) {
        return;
    }
    // Put back before the text is built, so that the host's own settings apply from here on, and
    // even when an earlier change is still waiting to be collected.
    hostWords.restore();
    if (!wordsChanged) {
        try {
            wordsChange = std::string("after ") + entry + ": " + changeText(hostWords, after);
            wordsChanged = true;
        } catch (...) {
            // The change still counts when its text could not be built.
            wordsChanged = true;
        }
    }
}

void HostInstance::checkCallback(const char* request) noexcept {
    const ControlWords inside = ControlWords::current();
    if (inside == hostWords || wordsChanged) {
        return;
    }
    try {
        wordsChange = std::string("inside ") + request + " during " + entryName + ": " +
                      changeText(hostWords, inside);
    } catch (...) {
    }
    wordsChanged = true;
}

HostRecord* HostInstance::create(PluginEntry entry, HostCallback callback) noexcept {
    entryName = "main";
    enterPlugin();
    HostRecord* record = EntryCalls::create(entry, callback);
    leavePlugin("main");
    return record;
}

std::int32_t HostInstance::dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                                    std::int32_t value, void* pointer, float opt) noexcept {
    entryName = "dispatch";
    enterPlugin();
    const std::int32_t answer = EntryCalls::dispatch(record, code, index, value, pointer, opt);
    leavePlugin("dispatch");
    return answer;
}

// The callbacks are noexcept, so a failed allocation in keep is only flagged there and thrown
// here, once.
void HostInstance::keepHeard() {
    if (lostHeard) {
        lostHeard = false;
        throw std::bad_alloc();
    }
}

std::uint32_t HostInstance::sampleClock() const {
    const hostkit::TransportDriver* driver = getDriver();
    return driver != nullptr ? driver->clockAt(driver->getHostSample()) : 0;
}

void HostInstance::process(HostRecord* record, std::int32_t offset, std::uint32_t count) noexcept {
    heard.clear();
    inProcess = true;
    callClock = sampleClock();
    callCount = count;
    entryName = "process";
    enterPlugin();
    EntryCalls::process(record, offset, count);
    leavePlugin("process");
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
    checkCallback("an announcement");
    Heard entry;
    entry.kind = Heard::Kind::Announcement;
    entry.pin = pin;
    entry.time = time;
    // The unsigned subtraction tests both ends at once: with a clock of 1000 and 64 samples, 1063
    // gives 63 and is inside, 1064 gives 64 and is not, and 999 wraps to a huge number.
    entry.insideBlock = inProcess && time - callClock < callCount;
    keep(entry);
}

std::uint32_t HostInstance::answerSampleClock(HostRecord*) noexcept {
    checkCallback("a sample clock request");
    return sampleClock();
}

std::intptr_t HostInstance::answerPinCount(HostRecord*) noexcept {
    checkCallback("a pin count request");
    return pinCount;
}

const TimeInfo* HostInstance::answerTimeInfo(HostRecord* record) noexcept {
    checkCallback("a time request");
    // With fixedAnswer unset the driver answers; set but holding nothing, the request goes
    // unanswered; otherwise its value is given.
    const TimeInfo* answer = !fixedAnswer   ? DriverTimeHandler::answerTimeInfo(record)
                             : *fixedAnswer ? &**fixedAnswer
                                            : nullptr;
    Heard entry;
    entry.kind = Heard::Kind::TimeRequest;
    if (answer != nullptr) {
        entry.answer = *answer;
        answered = *answer;
    }
    keep(entry);
    // Points to the member copy, which the next answered request overwrites.
    return answer != nullptr ? &answered : nullptr;
}

} // namespace tactorium::minihost
