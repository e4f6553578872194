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
    void run(std::uint32_t sampleCount);

  private:
    MidiClockPlugin(double sampleRate, std::unique_ptr<ClockPlugin> clock);
    MidiClockSettings settingsFromControls() const;
    // The settings of the controls as they are now, read afresh only when a control's value
    // has changed since they were last read or a control's port was connected since.
    const MidiClockSettings& currentSettings();

    std::unique_ptr<ClockPlugin> clock;
    MidiClockSchedule schedule;
    MidiEventOutput output;
    float divide = static_cast<float>(midiClocksPerBeat);
    LV2_Atom_Sequence* midiOut = nullptr;
    const float* messages = nullptr;
    const float* clockWhileStopped = nullptr;
    const float* resumeLead = nullptr;
    std::uint64_t samples = 0; // since activation
    // The controls' values by their bits (0 for a port not connected) when the settings were
    // last read, in the order messages, clockWhileStopped, resumeLead.
    std::uint32_t settingsBits[3] = {};
    bool settingsRead = false;
    MidiClockSettings settings;
};

} // namespace tactorium::lv2
