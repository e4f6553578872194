/*
 * Appends one event to the sequence that begin opened, keeping the atom's size in step so that it
 * also marks where the next event goes.
 */
#include "adapters/lv2/midi_event_output.h"

#include <lv2/atom/util.h>

#include <cstring>

namespace tactorium::lv2 {

void MidiEventOutput::write(std::int64_t frame, const std::uint8_t* bytes,
                            std::uint32_t size) noexcept {
    if (full) {
        return;
    }
    const std::uint32_t used = sizeof(LV2_Atom) + sequence->atom.size;
    const std::uint32_t needed = sizeof(LV2_Atom_Event) + lv2_atom_pad_size(size);
    // Subtracting can't wrap, as `used` never passes `capacity`. A 3-byte message needs 16 + 8 =
    // 24 bytes, so a 64-byte buffer holds two after its 16-byte header.
    if (needed > capacity - used) {
        full = true;
        return;
    }
    auto* event =
        reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(sequence) + used);
    event->time.frames = frame;
    event->body.type = midiEvent;
    event->body.size = size;
    auto* body = reinterpret_cast<std::uint8_t*>(event + 1);
    std::memset(body, 0, lv2_atom_pad_size(size));
    std::memcpy(body, bytes, size);
    sequence->atom.size += needed;
}

} // namespace tactorium::lv2
