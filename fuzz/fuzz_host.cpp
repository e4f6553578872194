#include "fuzz/fuzz_host.h"

#include "fuzz/failure.h"
#include "fuzz/host_words.h"
#include "host/pin_status.h"
#include "tools/host_kit/timeline.h"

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
    if (std::memcmp(timeInfo.get(), &written, sizeof written) != 0) {
        fail("the module wrote into the host's time information");
    }
    spoilTimeInfo();
    trackedClock += blockLength;
}

void FuzzHost::spoilTimeInfo() {
    std::memset(timeInfo.get(), spoiledByte, sizeof(TimeInfo));
    std::memcpy(&written, timeInfo.get(), sizeof written);
}

std::intptr_t FuzzHost::answer(HostRecord* caller, std::int32_t code, std::int32_t index,
                               std::int32_t value, void* pointer, float opt) noexcept {
    const HostOwnCode own;
    if (!withCallback) {
        fail("a request from an instance created without the callback");
    }
    if (caller != record) {
        fail("a request with another record than the instance's own");
    }
    if (opt != 0.0f) {
        fail("a request with a float argument other than 0.0");
    }
    switch (code) {
    case HostRequestSetOutputStatus:
        announce(index, value,
                 static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
        return 0;
    case HostRequestGetSampleClock:
        if (index != 0 || value != 0 || pointer != nullptr) {
            fail("GetSampleClock with arguments");
        }
        ++clockRequests;
        return static_cast<std::intptr_t>(clockAnswer);
    case HostRequestGetPinCount:
        if (index != 0 || value != 0 || pointer != nullptr) {
            fail("GetPinCount with arguments");
        }
        return static_cast<std::intptr_t>(pinCountAnswer);
    case HostRequestGetTimeInfo:
        if (!blockOpen) {
            fail("GetTimeInfo outside a block");
        }
        if (index != 0 || value != TIME_INFO_REQUEST_MASK || pointer != nullptr) {
            fail("GetTimeInfo with other arguments than the request mask");
        }
        return answerTimeInfo();
    default:
        fail("a request that the clock never sends");
    }
}

void FuzzHost::announce(std::int32_t pin, std::int32_t status, std::uint32_t time) {
    if (!blockOpen) {
        fail("an announcement outside a block");
    }
    if (std::find(outputPins.begin(), outputPins.end(), pin) == outputPins.end()) {
        fail("an announcement for a pin that is no output");
    }
    if (status != PinStatusOneOff) {
        fail("an announcement with another status than OneOff");
    }
    const std::uint32_t into = time - trackedClock;
    if (into >= blockLength) {
        fail("an announcement outside the block's sample times");
    }
    if (into < lastAnnounced) {
        fail("an announcement earlier than the one before it");
    }
    lastAnnounced = into;
}

std::intptr_t FuzzHost::answerTimeInfo() {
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
        return 0;
    }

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
        const std::uint64_t sinceAnchor = trackedClock - timeAnswer.anchorClock;
        timeInfo->beatPosition = transport.beatAt(
            sinceAnchor - static_cast<std::uint64_t>(static_cast<std::int64_t>(blockOffset)));
    }
    std::memcpy(&written, timeInfo.get(), sizeof written);
    return reinterpret_cast<std::intptr_t>(timeInfo.get());
}

} // namespace tactorium::fuzzing
