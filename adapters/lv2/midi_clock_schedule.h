// The MIDI clock's messages, from the hosted clock at 24 pulses a beat: a Clock at every rising
// edge of "Pulse Out" while the receiver runs, and Start, Stop, Continue and Song Position
// Pointer from the transport as the clock hears it.
//
// A start from beat 0 sends Start with the first clock. A start anywhere else sends, at its
// first sample, a pointer naming the first 16th note at or after the position (within a
// sample, as the clock's own grid) that lies at least the resume lead ahead, and Continue
// with that 16th's clock; the clocks before it are held back, because the receiver plays a
// position with every clock it gets after Continue. Without pointers, or where a position
// cannot be named (beyond 16383 16ths), Continue goes with the next clock. Before beat 0 the
// schedule waits for beat 0 and sends Start there. A jump while rolling (a move of the
// position off its line by more than the clock's own tolerance, so that the clock re-syncs) is a
// Stop and a start from the new position; a locate while stopped sends the new pointer at once.
// Messages at one sample go in the order Stop, pointer, Start or Continue, Clock.
//
// Allocates nothing: every operation may run in the audio thread.
#pragma once

#include "adapters/lv2/clock_observer.h"
#include "adapters/lv2/midi_clock_layout.h"
#include "adapters/lv2/midi_event_output.h"

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

struct MidiClockSettings {
    MessageMode mode = defaultMessageMode;
    bool clockWhileStopped = false;
    double resumeLeadSeconds = 0.0;
};

class MidiClockSchedule final : public ClockObserver {
  public:
    // The changes one window can hold apart; beyond them, the window's last change takes in
    // what follows it.
    static constexpr std::size_t changeCapacity = 64;
    // The greatest position a 14-bit pointer names, in 16th notes.
    static constexpr std::int32_t greatestPointer = (1 << 14) - 1;
    explicit MidiClockSchedule(double sampleRate) noexcept;

    // Stopped, nothing sent, the receiver taken as stopped.
    void reset() noexcept;
    // From now on messages go into `runOutput` under `runSettings`, as they are at each run;
    // both must outlive the schedule.
    void use(const MidiClockSettings& runSettings, MidiEventOutput& runOutput) noexcept {
        settings = &runSettings;
        output = &runOutput;
    }
    // A run of the host whose first sample is sample `start`: messages go at their frame in it.
    void beginRun(std::uint64_t start) noexcept { runStart = start; }

    void transportChanged(std::uint64_t sample, const TimeInfo& before,
                          const TimeInfo& after) noexcept override;
    void windowWritten(std::uint64_t start, std::uint32_t length,
                       const AnnouncedLevels& levelChanges, const float* written,
                       std::size_t stride) noexcept override;

  private:
    // The transport at a change as the module is told it.
    struct Change {
        std::uint64_t sample;
        bool wasRunning;
        double beatBefore;
        bool running;
        double beat;
        double beatsPerSample;
    };
    enum class Resume { None, Start, Continue };

    // windowWritten's work for a window with a change of the transport or of the pulse, or
    // a clock taken at a re-sync still to be looked after.
    void schedule(std::uint64_t start, std::uint32_t length, const AnnouncedLevels& levelChanges,
                  const float* written) noexcept;
    void apply(const Change& change) noexcept;
    void play(const Change& change) noexcept;
    void locateStopped(const Change& change) noexcept;
    // The resume waits for the clock of `beat`, reached at the tempo of `change`.
    void resumeOnBeat(const Change& change, double beat, Resume kind) noexcept;
    void clockOnResync(const Change& change) noexcept;
    void clockAt(std::uint64_t sample) noexcept;
    void send(std::uint64_t sample, std::uint8_t status) noexcept;
    void sendTransport(std::uint64_t sample, std::uint8_t status) noexcept;
    void sendPointer(std::uint64_t sample, std::int32_t sixteenths) noexcept;

    double sampleRate;
    const MidiClockSettings* settings = nullptr;
    MidiEventOutput* output = nullptr;
    std::uint64_t runStart = 0;
    Change changes[changeCapacity] = {};
    std::size_t changeCount = 0;
    bool receiverRunning = false;
    // A Start or Continue in waiting: it goes with the first clock at or after `resumeFrom`,
    // which lies half a pulse before the clock of `resumeBeat` where it waits for a beat.
    Resume resume = Resume::None;
    bool resumeWaitsForBeat = false;
    double resumeBeat = 0.0;
    double resumeFrom = 0.0;
    // The level "Pulse Out" ended the last window with: 0.0 before the first, as the hosted
    // clock's levels start at each activation, when reset() runs too.
    float lastPulse = 0.0f;
    // A clock sent at a re-sync, whose rising edge is still to come at or before `edgeTaken`.
    bool edgeTakenPending = false;
    std::uint64_t edgeTaken = 0;
};

} // namespace tactorium::lv2
