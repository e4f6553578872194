// The host's block loop over a transport: it drives an instance block after block while a
// Timeline moves on, applies the host's changes at their samples, and answers the time
// information for the call in progress.
//
// A transport change (tempo, stop, start, jump) splits the block at its sample: the instance
// is called for the samples before it and again, at the buffer offset of the change into the
// same buffers, for the rest, so that the change takes effect at the first sample of a call.
// A pin value splits nothing: it is queued before the call that holds its sample, stamped with
// the instance's sample clock there, and the instance's own event handling places it.
//
// Blocks lie on multiples of the block length from host sample 0, as a host's periods do.
// Index 0 of the buffers is the block's first sample, so a call at offset n has its time
// information n samples before its own first sample. Nothing here allocates once the changes
// are given, so a loop may run on an audio thread.
//
// The calls go through the instance's handle, and so through its EntryCalls: a host that keeps
// what each call brings (what the instance announced, a per-call clock) keeps it there, and
// the loop's calls are kept as its own are.
#pragma once

#include "host_kit/module_instance.h"
#include "host_kit/timeline.h"

#include "host/time_info.h"

#include <cstdint>
#include <vector>

namespace tactorium::hostkit {

struct TransportChange {
    enum class Kind : std::uint8_t {
        Tempo,    // `value` beats per minute from here on
        Stop,     // the host's position holds where it stands
        Start,    // runs on from the timeline's beat count
        Jump,     // relocates to beat `value`
        JumpBy,   // relocates by `value` beats from the position the host reports here
        PinValue, // `pinValue` for pin `pin`, queued as an event
    };

    std::uint64_t sample;
    Kind kind;
    double value = 0.0;
    std::int32_t pin = 0;
    std::int32_t pinValue = 0;

    // Applies a transport change to `timeline` at its sample; a pin value leaves it as it is.
    // For a host that works out the transport ahead of the loop, as the loop will have it.
    void applyTo(Timeline& timeline) const noexcept;
};

// One process call that a loop made: host samples [from, to) at buffer offset `offset`, in the
// block that starts at `blockStart`.
struct BlockCall {
    std::uint64_t blockStart;
    std::uint64_t from;
    std::uint64_t to;
    std::int32_t offset;
};

// What a host keeps of a loop. Each is called on the loop's thread, between process calls.
class BlockObserver {
  public:
    // After every change at `sample` is applied, before the call that starts there.
    virtual void changed(std::uint64_t sample) noexcept;
    // After each process call, while its buffers hold what it wrote.
    virtual void called(const BlockCall& call) noexcept;

  protected:
    BlockObserver() = default;
    BlockObserver(const BlockObserver&) = default;
    BlockObserver& operator=(const BlockObserver&) = default;
    ~BlockObserver() = default;
};

class TransportDriver {
  public:
    // `clockAtZero`: the instance's sample clock at host sample 0 (its low 32 bits of the
    // host's count from there).
    TransportDriver(ModuleInstance& instance, const Timeline& timeline,
                    std::uint32_t clockAtZero = 0) noexcept;

    // The transport from which the next answers come. A host may change it between calls, as
    // a host whose user moves the transport does; the loop's own changes go to the same one.
    const Timeline& getTimeline() const noexcept { return timeline; }
    Timeline& getTimeline() noexcept { return timeline; }
    // Replaces the transport as a whole, from the next answer on.
    void setTimeline(const Timeline& replacement) noexcept { timeline = replacement; }
    std::uint64_t getHostSample() const noexcept { return hostSample; }
    std::uint32_t clockAt(std::uint64_t sample) const noexcept {
        return clockAtZero + static_cast<std::uint32_t>(sample);
    }

    // The host's changes, in sample order, none before the current host sample; they replace
    // any not yet applied.
    void schedule(std::vector<TransportChange> changes);
    // Blocks of `blockLength` from the current host sample to `until`, split at every change.
    void play(std::uint64_t until, std::uint32_t blockLength, BlockObserver& observer) noexcept;
    void play(std::uint64_t until, std::uint32_t blockLength) noexcept;
    // The next call of that loop alone, and what it called: a host that must act between
    // calls in ways an observer may not (allocate, throw, write files) plays call by call,
    // and the calls are the same as play's. At or past `until` it calls nothing.
    BlockCall step(std::uint64_t until, std::uint32_t blockLength) noexcept;
    // One call of `samples` from the current host sample, written from `bufferOffset` on:
    // buffer index 0 lies `bufferOffset` samples before it. Applies no change.
    void call(std::int32_t bufferOffset, std::uint32_t samples) noexcept;
    // A call that the host makes itself, by another way than the instance's audio entry:
    // beginCall before it, advance by its samples after it. Advance alone moves the host's
    // count, either way, as a host's clock moves when it seeks.
    void beginCall(std::int32_t bufferOffset) noexcept {
        bufferStart =
            hostSample - static_cast<std::uint64_t>(static_cast<std::int64_t>(bufferOffset));
    }
    void advance(std::int64_t samples) noexcept {
        hostSample += static_cast<std::uint64_t>(samples);
    }

    // The time information at index 0 of the current call's buffers, made when it is asked
    // for; for a handler's answerTimeInfo. It stays valid until the next answer.
    const TimeInfo* answerTimeInfo() noexcept {
        timeline.fillTimeInfo(bufferStart, answer);
        return &answer;
    }

  private:
    void apply(const TransportChange& change) noexcept;
    BlockCall step(std::uint64_t until, std::uint32_t blockLength,
                   BlockObserver& observer) noexcept;

    ModuleInstance& instance;
    Timeline timeline;
    std::uint32_t clockAtZero;
    std::uint64_t hostSample = 0;
    std::uint64_t bufferStart = 0;
    std::vector<TransportChange> changes;
    std::size_t next = 0;
    TimeInfo answer{};
};

} // namespace tactorium::hostkit
