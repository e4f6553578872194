// One instance of the MIDI clock plug-in: the clock hosted at 24 pulses a beat as the other
// two plug-ins host it, its transport heard from the same control input, and its rising edges
// and transport turned into MIDI clock messages on an atom output.
#pragma once

#include "adapters/lv2/clock_plugin.h"
#include "adapters/lv2/midi_clock_schedule.h"
#include "adapters/lv2/midi_event_output.h"
#include "framework/fp_environment.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tactorium::lv2 {

class MidiClockPlugin {
  public:
    // As ClockPlugin::create; null where it is, or without the memory for the plug-in.
    static MidiClockPlugin* create(double sampleRate, const LV2_Feature* const* features,
                                   FpControl& host);

    void connectPort(std::uint32_t port, void* data);
    void activate();
    // Inline: the entry's call goes straight on to the hosted clock's.
    void run(std::uint32_t sampleCount) {
        output.begin(midiOut);
        readSettings();
        schedule.beginRun(samples);
        clock->run(sampleCount);
        samples += sampleCount;
    }

  private:
    MidiClockPlugin(double sampleRate, std::unique_ptr<ClockPlugin> clock);
    MidiClockSettings settingsFromControls() const;
    // Brings `settings` to the controls as they are now, read afresh only when a control's value
    // has changed since they were last read or a control's port was connected since. Inline, as
    // every run asks it.
    void readSettings() {
        const std::uint32_t messageBits = ClockPlugin::controlBitsOf(controlValues[0]);
        const std::uint32_t stoppedBits = ClockPlugin::controlBitsOf(controlValues[1]);
        const std::uint32_t leadBits = ClockPlugin::controlBitsOf(controlValues[2]);
        if (((messageBits ^ settingsBits[0]) | (stoppedBits ^ settingsBits[1]) |
             (leadBits ^ settingsBits[2])) != 0 ||
            !settingsRead) {
            rereadSettings(messageBits, stoppedBits, leadBits);
        }
    }
    void rereadSettings(std::uint32_t messageBits, std::uint32_t stoppedBits,
                        std::uint32_t leadBits);
    // Connects one of the three controls: its port, and where its value is read.
    void connectControl(std::size_t control, const float*& port, void* data);

    std::unique_ptr<ClockPlugin> clock;
    MidiClockSchedule schedule;
    MidiEventOutput output;
    float divide = static_cast<float>(midiClocksPerBeat);
    LV2_Atom_Sequence* midiOut = nullptr;
    const float* messages = nullptr;
    const float* clockWhileStopped = nullptr;
    const float* resumeLead = nullptr;
    std::uint64_t samples = 0; // since activation
    // The controls in the order messages, clockWhileStopped, resumeLead: where their values are
    // read, `unconnected` (whose bits are 0) for a port not connected, and their bits when the
    // settings were last read.
    static constexpr std::size_t controlCount = 3;
    static constexpr float unconnected = 0.0f;
    const float* controlValues[controlCount] = {&unconnected, &unconnected, &unconnected};
    std::uint32_t settingsBits[controlCount] = {};
    bool settingsRead = false;
    MidiClockSettings settings;
};

} // namespace tactorium::lv2
