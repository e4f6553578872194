/*
 * Answers a module instance's requests during a fuzzed program and aborts at the first one that
 * breaks a rule. The answers check the caller, and some also depend on state that the begin and
 * end calls set up: the realign pair counts clock requests, and the block pair opens the window in
 * which time requests and announcements are allowed. Both pairs update trackedClock, the host's
 * own count of the instance's sample clock, against which announcement times are measured.
 */
#include "fuzz/fuzz_host.h"

#include "fuzz/failure.h"
#include "fuzz/host_words.h"
#include "host/pin_status.h"
#include "host_kit/timeline.h"

#include <algorithm>
#include <cstring>

namespace tactorium::fuzzing {

namespace {

constexpr std::uint8_t spoiledByte = 0xFF; // every double of the spoiled record is a NaN
constexpr std::uint8_t reservedByte = 0xA5;

} // namespace

FuzzHost::FuzzHost() : timeInfo(std::make_unique<TimeInfo>()) {
    spoilTimeInfo();
}

// The configured answers and the sample rate carry over to the next instance. With outputPins
// empty, an announcement fails until setOutputPins is called.
void FuzzHost::begin(bool callbackGiven) {
    record = nullptr;
    withCallback = callbackGiven;
    trackedClock = 0;
    outputPins.clear();
}

void FuzzHost::beginRealign() {
    clockRequests = 0;
}

void FuzzHost::endRealign() {
    if (withCallback && clockRequests != 1) {
        fail("Open or Resume did not ask for the sample clock exactly once");
    }
    trackedClock = withCallback ? clockAnswer : 0;
}

void FuzzHost::beginBlock(std::uint32_t length, std::int32_t bufferOffset) {
    blockOpen = true;
    blockLength = length;
    blockOffset = bufferOffset;
    lastAnnounced = 0;
}

void FuzzHost::endBlock() {
    blockOpen = false;
    // Compares bytes, not fields, because the spoiled doubles are NaNs and would be unequal to
    // themselves.
    if (std::memcmp(timeInfo.get(), &written, sizeof written) != 0) {
        fail("the module wrote into the host's time information");
    }
    spoilTimeInfo();
    // Advances only after the block, so that announcements during it are measured from its first
    // sample.
    trackedClock += blockLength;
}

// Refreshing the copy as well lets a block without any answered time request pass endBlock's
// comparison.
void FuzzHost::spoilTimeInfo() {
    std::memset(timeInfo.get(), spoiledByte, sizeof(TimeInfo));
    std::memcpy(&written, timeInfo.get(), sizeof written);
}

void FuzzHost::checkCaller(HostRecord* caller) const {
    if (!withCallback) {
        fail("a request from an instance created without the callback");
    }
    if (caller != record) {
        fail("a request with another record than the instance's own");
    }
}

// Each path ends in fail, which does not return, so no answer is needed. A NaN argument also
// counts as other than 0.0.
std::intptr_t FuzzHost::answerOther(HostRecord* caller, std::int32_t, std::int32_t, std::int32_t,
                                    void*, float opt) noexcept {
    const HostOwnCode own;
    checkCaller(caller);
    if (opt != 0.0f) {
        fail("a request with a float argument other than 0.0");
    }
    fail("a request that the clock never sends, or one with other arguments than its code's");
}

std::uint32_t FuzzHost::answerSampleClock(HostRecord* caller) noexcept {
    const HostOwnCode own;
    checkCaller(caller);
    ++clockRequests;
    return clockAnswer;
}

std::intptr_t FuzzHost::answerPinCount(HostRecord* caller) noexcept {
    const HostOwnCode own;
    checkCaller(caller);
    return static_cast<std::intptr_t>(pinCountAnswer);
}

void FuzzHost::outputChanged(HostRecord* caller, std::int32_t pin, std::int32_t status,
                             std::uint32_t time) noexcept {
    const HostOwnCode own;
    checkCaller(caller);
    if (!blockOpen) {
        fail("an announcement outside a block");
    }
    if (std::find(outputPins.begin(), outputPins.end(), pin) == outputPins.end()) {
        fail("an announcement for a pin that is no output");
    }
    if (status != PinStatusOneOff) {
        fail("an announcement with another status than OneOff");
    }
    // Unsigned subtraction survives a clock wrap: clock 0xFFFFFFF0 and time 0x10 give 32. A time
    // before the block wraps to a huge value and fails the same test.
    const std::uint32_t into = time - trackedClock;
    if (into >= blockLength) {
        fail("an announcement outside the block's sample times");
    }
    // Equal times pass, so several outputs may change at one sample.
    if (into < lastAnnounced) {
        fail("an announcement earlier than the one before it");
    }
    lastAnnounced = into;
}

const TimeInfo* FuzzHost::answerTimeInfo(HostRecord* caller) noexcept {
    const HostOwnCode own;
    checkCaller(caller);
    if (!blockOpen) {
        fail("GetTimeInfo outside a block");
    }
    const std::uint32_t request = timeRequests++;
    bool answers = false;
    switch (timeAnswer.mode) {
    case TimeAnswerMode::Null:
        break;
    case TimeAnswerMode::Always:
        answers = true;
        break;
    case TimeAnswerMode::Alternate:
        answers = request % 2 == 1;
        break;
    case TimeAnswerMode::Once:
        answers = true;
        timeAnswer.mode = TimeAnswerMode::Null;
        break;
    }
    if (!answers) {
        return nullptr;
    }

    // Bytes that no assignment below covers keep this pattern, so they do not read as zero.
    std::memset(timeInfo.get(), reservedByte, sizeof(TimeInfo));
    timeInfo->tempo = timeAnswer.tempo;
    timeInfo->flags = timeAnswer.flags;
    timeInfo->beatPosition = timeAnswer.beatPosition;
    if (timeAnswer.followsClock) {
        // The beat at index 0 of the host's buffers, which lies bufferOffset samples before
        // the block's first sample, on a timeline that starts at the anchor, at the rate last
        // sent.
        const hostkit::Timeline transport(static_cast<double>(sampleRate), timeAnswer.tempo,
                                          timeAnswer.beatPosition, true);
        // The difference is taken in 32 bits and then widened, so it too survives a clock wrap.
        // The offset below is sign-extended first: 100 samples since the anchor with offset -8
        // give 108.
        const std::uint64_t sinceAnchor = trackedClock - timeAnswer.anchorClock;
        timeInfo->beatPosition = transport.beatAt(
            sinceAnchor - static_cast<std::uint64_t>(static_cast<std::int64_t>(blockOffset)));
    }
    std::memcpy(&written, timeInfo.get(), sizeof written);
    return timeInfo.get();
}

} // namespace tactorium::fuzzing
