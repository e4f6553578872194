/*
 * Wraps a hosted ClockPlugin and turns what it reports into MIDI. The schedule observes the clock
 * and writes its messages to the output, while the clock's divide port is tied to a field of this
 * object. Control ports are kept as pointers, and their values become settings only when a run
 * finds them changed or newly connected. The host must activate before the first run, so that the
 * sample count and the schedule start together.
 */
#include "adapters/lv2/midi_clock_plugin.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace tactorium::lv2 {

MidiClockPlugin::MidiClockPlugin(double sampleRate, std::unique_ptr<ClockPlugin> hosted)
    : clock(std::move(hosted)), schedule(sampleRate) {}

MidiClockPlugin* MidiClockPlugin::create(double sampleRate, const LV2_Feature* const* features,
                                         FpControl& host) {
    std::unique_ptr<ClockPlugin> clock(
        ClockPlugin::create(OutputKind::Cv, sampleRate, features, host));
    if (clock == nullptr) {
        return nullptr;
    }
    std::unique_ptr<MidiClockPlugin> plugin(new (std::nothrow)
                                                MidiClockPlugin(sampleRate, std::move(clock)));
    if (plugin == nullptr) {
        return nullptr;
    }
    // The schedule keeps the addresses of `settings` and `output`, which are members of the same
    // heap object and therefore stay valid as long as it does.
    plugin->clock->observe(plugin->schedule);
    plugin->schedule.use(plugin->settings, plugin->output);
    plugin->output.useTypes(plugin->clock->getUrids().atomSequence,
                            plugin->clock->getUrids().midiEvent);
    // The divide stays at 24, because connectPort offers the host no port that reaches it.
    plugin->clock->connectPort(plugin->clock->getDividePort(), &plugin->divide);
    return plugin.release();
}

void MidiClockPlugin::connectPort(std::uint32_t port, void* data) {
    switch (port) {
    case MidiControlPort:
        clock->connectPort(ControlPort, data);
        break;
    case MidiOutputPort:
        midiOut = static_cast<LV2_Atom_Sequence*>(data);
        break;
    case MessagesPort:
        connectControl(0, messages, data);
        break;
    case ClockWhileStoppedPort:
        connectControl(1, clockWhileStopped, data);
        break;
    case ResumeLeadPort:
        connectControl(2, resumeLead, data);
        break;
    default:
        break;
    }
}

void MidiClockPlugin::activate() {
    clock->activate();
    schedule.reset();
    samples = 0;
}

// A control that is no number reads as its default; the others are taken at the nearest
// value they allow.
MidiClockSettings MidiClockPlugin::settingsFromControls() const {
    MidiClockSettings settings;
    if (messages != nullptr && std::isfinite(*messages)) {
        const float lowest = static_cast<float>(MessageMode::ClockOnly);
        const float highest = static_cast<float>(MessageMode::TransportAndPointer);
        // Clamping before rounding keeps the cast within the enumerators: 1.6 rounds to 2,
        // TransportAndPointer, and 7 is first clamped to 2.
        settings.mode =
            static_cast<MessageMode>(std::lround(std::clamp(*messages, lowest, highest)));
    }
    // A NaN compares false here, which is also the default.
    settings.clockWhileStopped = clockWhileStopped != nullptr && *clockWhileStopped > 0.5f;
    // Only NaN is turned away, so infinity clamps to 2000 ms and gives 2.0 seconds.
    if (resumeLead != nullptr && !std::isnan(*resumeLead)) {
        settings.resumeLeadSeconds = std::clamp(*resumeLead, 0.0f, greatestResumeLead) / 1000.0;
    }
    return settings;
}

void MidiClockPlugin::rereadSettings(std::uint32_t messageBits, std::uint32_t stoppedBits,
                                     std::uint32_t leadBits) {
    settingsBits[0] = messageBits;
    settingsBits[1] = stoppedBits;
    settingsBits[2] = leadBits;
    settings = settingsFromControls();
    settingsRead = true;
}

void MidiClockPlugin::connectControl(std::size_t control, const float*& port, void* data) {
    port = static_cast<const float*>(data);
    controlValues[control] = port != nullptr ? port : &unconnected;
    // Comparing bits isn't enough: an unconnected Messages port and one holding 0.0 both read as
    // 0, yet the first means the default mode and the second ClockOnly.
    settingsRead = false;
}

} // namespace tactorium::lv2
