/*
 * Each step applies the changes due at the current host sample, ends its call at the nearest of
 * block end, `until` and the next splitting change, queues the pin values that fall inside, and
 * processes. The index `next` parts applied changes from pending ones and, like hostSample,
 * carries over between steps, which is why changes must come in sample order.
 */
#include "host_kit/transport_driver.h"

#include <algorithm>
#include <utility>

namespace tactorium::hostkit {

namespace {
bool splits(const TransportChange& change) {
    return change.kind != TransportChange::Kind::PinValue;
}

class NoObserver : public BlockObserver {};
} // namespace

void BlockObserver::changed(std::uint64_t) noexcept {}
void BlockObserver::called(const BlockCall&) noexcept {}

void TransportChange::applyTo(Timeline& timeline) const noexcept {
    switch (kind) {
    case Kind::Tempo:
        timeline.setTempo(sample, value);
        break;
    case Kind::Stop:
        timeline.stop(sample);
        break;
    case Kind::Start:
        timeline.start(sample);
        break;
    case Kind::Jump:
        timeline.jump(sample, value);
        break;
    case Kind::JumpBy:
        // Counts from the reported beat: stopped at beat 4 with the count at 6, a jump by 1 lands
        // on 5, not 7.
        timeline.jump(sample, timeline.hostBeatAt(sample) + value);
        break;
    case Kind::PinValue:
        break;
    }
}

TransportDriver::TransportDriver(ModuleInstance& instance, const Timeline& timeline,
                                 std::uint32_t clockAtZero) noexcept
    : instance(instance), timeline(timeline), clockAtZero(clockAtZero) {}

void TransportDriver::schedule(std::vector<TransportChange> scheduled) {
    changes = std::move(scheduled);
    next = 0;
}

void TransportDriver::apply(const TransportChange& change) noexcept {
    if (change.kind == TransportChange::Kind::PinValue) {
        instance.queuePinValue(clockAt(change.sample), change.pin, change.pinValue);
    } else {
        change.applyTo(timeline);
    }
}

BlockCall TransportDriver::step(std::uint64_t until, std::uint32_t blockLength,
                                BlockObserver& observer) noexcept {
    const std::uint64_t at = hostSample;
    // At host sample 100 with blocks of 64, the block starts at 64 and the offset is 36. A block
    // length of zero would divide by zero.
    const std::uint64_t blockStart = at - at % blockLength;
    const auto offset = static_cast<std::int32_t>(at - blockStart);
    // An empty range, from equal to to, tells the caller that no call was made; pending changes
    // stay pending.
    if (at >= until) {
        return {blockStart, at, at, offset};
    }
    bool changed = false;
    for (; next < changes.size() && changes[next].sample <= at; ++next) {
        apply(changes[next]);
        changed = changed || splits(changes[next]);
    }
    if (changed) {
        observer.changed(at);
    }
    std::uint64_t end = std::min(blockStart + blockLength, until);
    // Changes due by now are already applied, so a split found here lies after `at` and the call
    // is never empty. In the block from 64, a split at 110 ends the call begun at 100 after 10
    // samples.
    const auto split =
        std::find_if(changes.begin() + static_cast<std::ptrdiff_t>(next), changes.end(), splits);
    if (split != changes.end()) {
        end = std::min(end, split->sample);
    }
    // The pin values due inside the call, queued before it: the instance places them at their
    // samples itself.
    for (; next < changes.size() && changes[next].sample < end; ++next) {
        apply(changes[next]);
    }
    call(offset, static_cast<std::uint32_t>(end - at));
    const BlockCall made{blockStart, at, end, offset};
    observer.called(made);
    return made;
}

BlockCall TransportDriver::step(std::uint64_t until, std::uint32_t blockLength) noexcept {
    NoObserver none;
    return step(until, blockLength, none);
}

void TransportDriver::play(std::uint64_t until, std::uint32_t blockLength,
                           BlockObserver& observer) noexcept {
    while (hostSample < until) {
        step(until, blockLength, observer);
    }
}

void TransportDriver::play(std::uint64_t until, std::uint32_t blockLength) noexcept {
    NoObserver none;
    play(until, blockLength, none);
}

void TransportDriver::call(std::int32_t bufferOffset, std::uint32_t samples) noexcept {
    // Must precede process, during which the instance may ask for the time, and must see
    // hostSample before it advances.
    beginCall(bufferOffset);
    instance.process(bufferOffset, samples);
    hostSample += samples;
}

} // namespace tactorium::hostkit
