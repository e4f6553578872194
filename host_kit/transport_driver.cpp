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

TransportDriver::TransportDriver(ModuleInstance& instance, const Timeline& timeline,
                                 std::uint32_t clockAtZero) noexcept
    : instance_(instance), timeline_(timeline), clockAtZero_(clockAtZero) {}

void TransportDriver::schedule(std::vector<TransportChange> changes) {
    changes_ = std::move(changes);
    next_ = 0;
}

void TransportDriver::apply(const TransportChange& change) noexcept {
    const std::uint64_t at = change.sample;
    switch (change.kind) {
    case TransportChange::Kind::Tempo:
        timeline_.setTempo(at, change.value);
        break;
    case TransportChange::Kind::Stop:
        timeline_.stop(at);
        break;
    case TransportChange::Kind::Start:
        timeline_.start(at);
        break;
    case TransportChange::Kind::Jump:
        timeline_.jump(at, change.value);
        break;
    case TransportChange::Kind::JumpBy:
        timeline_.jump(at, timeline_.hostBeatAt(at) + change.value);
        break;
    case TransportChange::Kind::PinValue:
        instance_.queuePinValue(clockAt(at), change.pin, change.pinValue);
        break;
    }
}

void TransportDriver::play(std::uint64_t until, std::uint32_t blockLength,
                           BlockObserver& observer) noexcept {
    while (hostSample_ < until) {
        const std::uint64_t at = hostSample_;
        bool changed = false;
        for (; next_ < changes_.size() && changes_[next_].sample <= at; ++next_) {
            apply(changes_[next_]);
            changed = changed || splits(changes_[next_]);
        }
        if (changed) {
            observer.changed(at);
        }
        const std::uint64_t blockStart = at - at % blockLength;
        std::uint64_t end = std::min(blockStart + blockLength, until);
        const auto split = std::find_if(changes_.begin() + static_cast<std::ptrdiff_t>(next_),
                                        changes_.end(), splits);
        if (split != changes_.end()) {
            end = std::min(end, split->sample);
        }
        // Before the next transport change, so pin values only.
        for (; next_ < changes_.size() && changes_[next_].sample < end; ++next_) {
            apply(changes_[next_]);
        }
        const auto offset = static_cast<std::int32_t>(at - blockStart);
        call(offset, static_cast<std::uint32_t>(end - at));
        observer.called({blockStart, at, end, offset});
    }
}

void TransportDriver::play(std::uint64_t until, std::uint32_t blockLength) noexcept {
    NoObserver none;
    play(until, blockLength, none);
}

void TransportDriver::call(std::int32_t bufferOffset, std::uint32_t samples) noexcept {
    bufferStart_ =
        hostSample_ - static_cast<std::uint64_t>(static_cast<std::int64_t>(bufferOffset));
    instance_.process(bufferOffset, samples);
    hostSample_ += samples;
}

const TimeInfo* TransportDriver::answerTimeInfo() noexcept {
    answer_ = timeline_.timeInfo(bufferStart_);
    return &answer_;
}

} // namespace tactorium::hostkit
