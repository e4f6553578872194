// The MIDI output port's atom sequence, written one event at a time within the capacity the
// host gave it. Once an event does not fit, it and every later event of the run are dropped:
// what the receiver gets is the run's messages up to that point, in order, and nothing is
// written past the buffer.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

class MidiEventOutput {
  public:
    // The host's types of a sequence and of a MIDI event, for every run from now on.
    void useTypes(LV2_URID sequenceType, LV2_URID midiEventType) noexcept {
        sequenceAtom = sequenceType;
        midiEvent = midiEventType;
    }
    // Starts the run's sequence in `port` (null: nothing is written). The host's atom size is
    // taken as the capacity of the whole buffer, header included, the narrower of the two
    // readings hosts give it; a buffer too small for an empty sequence is left as it is.
    void begin(LV2_Atom_Sequence* port) noexcept {
        if (port == nullptr || port->atom.size < sizeof(LV2_Atom_Sequence)) {
            sequence = nullptr;
            full = true;
            return;
        }
        capacity = port->atom.size;
        sequence = port;
        full = false;
        sequence->atom.type = sequenceAtom;
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }
    // One MIDI message of `size` bytes (at most 3) at `frame` of the run; frames never go back.
    void write(std::int64_t frame, const std::uint8_t* bytes, std::uint32_t size) noexcept;

    bool dropped() const noexcept { return full; }

  private:
    LV2_Atom_Sequence* sequence = nullptr;
    std::uint32_t capacity = 0;
    LV2_URID sequenceAtom = 0;
    LV2_URID midiEvent = 0;
    bool full = false;
};

} // namespace tactorium::lv2
