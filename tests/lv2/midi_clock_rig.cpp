/*
 * Gives the MIDI clock plug-in a guarded output buffer and turns what it writes into messages at
 * absolute samples. prepare() fills the buffer and connects the ports, runPrepared() runs the
 * plug-in, and collect() checks the bytes past the capacity, then the sequence, then its events.
 * `samples` is the offset of the current cycle's events, so collect() must follow each run exactly
 * once.
 */
#include "tests/lv2/midi_clock_rig.h"

#include "adapters/lv2/midi_clock_layout.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cstring>

namespace tactorium::testing {

namespace {

// What the rig fills the output buffer with: past the capacity it must stay so.
constexpr std::uint8_t untouched = 0xA5;

} // namespace

// The 64 extra words are the guard area that collect() inspects: at a capacity of 100 the buffer
// has 608 bytes, and bytes 100 to 607 must stay untouched. `rig` is initialised first because the
// two URIDs are mapped through it.
MidiClockRig::MidiClockRig(double rate, std::optional<std::int32_t> largestBlock,
                           std::uint32_t capacity)
    : rig(lv2::midiClockIndex, largestBlock, rate), capacity(capacity), output(capacity / 8 + 64),
      midiEvent(rig.urid(LV2_MIDI__MidiEvent)), sequenceType(rig.urid(LV2_ATOM__Sequence)) {}

void MidiClockRig::activate() {
    rig.activate();
    received.clear();
    samples = 0;
}

void MidiClockRig::run(std::uint32_t length, const std::vector<HostPosition>& positions) {
    prepare(length, positions);
    runPrepared();
    collect();
}

void MidiClockRig::prepare(std::uint32_t length, const std::vector<HostPosition>& positions) {
    count = length;
    const LV2_Descriptor* descriptor = rig.getDescriptor();
    LV2_Handle handle = rig.getHandle();
    auto* bytes = reinterpret_cast<std::uint8_t*>(output.data());
    std::memset(bytes, untouched, output.size() * sizeof(std::uint64_t));
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
    // An LV2 host states the room in the size field, and the plug-in replaces it with the size it
    // wrote. Type 0 makes a run that writes no sequence fail the check in collect().
    sequence->atom.size = capacity;
    sequence->atom.type = 0;
    descriptor->connect_port(handle, lv2::MidiControlPort, rig.forgeControl(positions));
    descriptor->connect_port(handle, lv2::MidiOutputPort, sequence);
    descriptor->connect_port(handle, lv2::MessagesPort, &messages);
    descriptor->connect_port(handle, lv2::ClockWhileStoppedPort, &clockWhileStopped);
    descriptor->connect_port(handle, lv2::ResumeLeadPort, &resumeLead);
}

void MidiClockRig::runPrepared() {
    rig.getDescriptor()->run(rig.getHandle(), count);
}

void MidiClockRig::collect() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(output.data());
    const std::size_t size = output.size() * sizeof(std::uint64_t);
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(bytes);

    // The atom's header is the host's own, whatever the capacity it states.
    for (std::size_t i = std::max<std::size_t>(capacity, sizeof(LV2_Atom)); i < size; ++i) {
        overran = overran || bytes[i] != untouched;
    }
    if (capacity < sizeof(LV2_Atom_Sequence)) {
        samples += count;
        return;
    }
    if (sequence->atom.type != sequenceType || sequence->atom.size + sizeof(LV2_Atom) > capacity) {
        wellFormed = false;
        samples += count;
        return;
    }
    std::int64_t last = 0;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
        const auto* body = reinterpret_cast<const std::uint8_t*>(&event->body + 1);
        // Events may share a frame but not go back. A bad one is left out of `received` and does
        // not move `last`.
        if (event->body.type != midiEvent || event->time.frames < last ||
            event->time.frames >= static_cast<std::int64_t>(count) || event->body.size == 0 ||
            event->body.size > 3) {
            wellFormed = false;
            continue;
        }
        last = event->time.frames;
        received.push_back({samples + static_cast<std::size_t>(event->time.frames),
                            std::vector<std::uint8_t>(body, body + event->body.size)});
    }
    samples += count;
}

} // namespace tactorium::testing
