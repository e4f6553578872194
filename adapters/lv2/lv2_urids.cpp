/*
 * Fills the URID fields from a table that pairs each field with its URI, asking the host's map
 * once per entry. Afterwards it compares the time:Position keys with one another. The two findings
 * are reported apart: the return value tells of a URI mapped to 0, the flag of keys that clash.
 */
#include "adapters/lv2/lv2_urids.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

namespace tactorium::lv2 {

bool Lv2Urids::map(const LV2_URID_Map& host, FpControl& hostControl) {
    struct Entry {
        LV2_URID* urid;
        const char* uri;
    };
    const Entry entries[] = {
        {&atomBlank, LV2_ATOM__Blank},
        {&atomDouble, LV2_ATOM__Double},
        {&atomFloat, LV2_ATOM__Float},
        {&atomInt, LV2_ATOM__Int},
        {&atomLong, LV2_ATOM__Long},
        {&atomObject, LV2_ATOM__Object},
        {&atomSequence, LV2_ATOM__Sequence},
        {&midiEvent, LV2_MIDI__MidiEvent},
        {&timePosition, LV2_TIME__Position},
        {&timeBar, LV2_TIME__bar},
        {&timeBarBeat, LV2_TIME__barBeat},
        {&timeBeatUnit, LV2_TIME__beatUnit},
        {&timeBeatsPerBar, LV2_TIME__beatsPerBar},
        {&timeBeatsPerMinute, LV2_TIME__beatsPerMinute},
        {&timeSpeed, LV2_TIME__speed},
        {&timeFrame, LV2_TIME__frame},
        {&bufszMaxBlockLength, LV2_BUF_SIZE__maxBlockLength},
    };
    bool complete = true;
    for (const Entry& entry : entries) {
        {
            const HostFpScope environment(hostControl);
            *entry.urid = host.map(host.handle, entry.uri);
        }
        // A 0 doesn't end the loop, so the remaining fields are still mapped.
        complete = complete && *entry.urid != 0;
    }
    const LV2_URID keys[] = {timeBar,         timeBarBeat,        timeBeatUnit,
                             timeBeatsPerBar, timeBeatsPerMinute, timeSpeed,
                             timeFrame};
    positionKeysDistinct = true;
    for (const LV2_URID& key : keys) {
        // Compares each key only with those before it, 21 pairs for seven keys; two keys that both
        // mapped to 0 count as alike.
        for (const LV2_URID* other = keys; other != &key; ++other) {
            positionKeysDistinct = positionKeysDistinct && *other != key;
        }
    }
    return complete;
}

} // namespace tactorium::lv2
