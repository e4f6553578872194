// The bundle's MIDI clock plug-in and its ports, shared by the binary and the writer of its
// description so that the two cannot disagree.
#pragma once

#include "adapters/lv2/plugin_layout.h"

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

inline constexpr const char midiClockUri[] = "urn:patchloom:tactorium2:midi-clock";
inline constexpr const char midiClockName[] = "Tactorium2 MIDI clock";
// Its descriptor follows those of the plug-ins with the module's outputs.
inline constexpr std::uint32_t midiClockIndex = pluginKindCount;

enum MidiClockPort : std::uint32_t {
    MidiControlPort = 0,
    MidiOutputPort = 1,
    MessagesPort = 2,
    ClockWhileStoppedPort = 3,
    ResumeLeadPort = 4,
    MidiClockPortCount = 5,
};

// What "Messages" sends besides the clocks; the control's values.
enum class MessageMode : std::int32_t {
    ClockOnly = 0,
    Transport = 1,           // Start, Stop and Continue
    TransportAndPointer = 2, // and Song Position Pointer
};
inline constexpr MessageMode defaultMessageMode = MessageMode::TransportAndPointer;

struct MessageModeChoice {
    MessageMode mode;
    const char* label;
};
inline constexpr MessageModeChoice messageModeChoices[] = {
    {MessageMode::ClockOnly, "Clock only"},
    {MessageMode::Transport, "Clock, Start, Stop, Continue"},
    {MessageMode::TransportAndPointer, "Clock, Start, Stop, Continue, Song Position"},
};

// "Resume lead", in milliseconds.
inline constexpr float greatestResumeLead = 2000.0f;

// MIDI clock runs at 24 clocks a quarter note: the module's divide for it.
inline constexpr std::int32_t midiClocksPerBeat = 24;

} // namespace tactorium::lv2
