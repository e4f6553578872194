// The URIs the plug-ins read in their control input and write into the MIDI output, mapped once
// through the host's urid:map.
#pragma once

#include "framework/fp_environment.h"

#include <lv2/urid/urid.h>

namespace tactorium::lv2 {

struct Lv2Urids {
    // Maps every URI; false when the host's map gives 0 for one of them. The map runs in
    // `hostControl`, the host's floating-point control words, as the host's code left them.
    bool map(const LV2_URID_Map& host, FpControl& hostControl);

    LV2_URID atomBlank = 0;
    LV2_URID atomDouble = 0;
    LV2_URID atomFloat = 0;
    LV2_URID atomInt = 0;
    LV2_URID atomLong = 0;
    LV2_URID atomObject = 0;
    LV2_URID atomSequence = 0;
    LV2_URID midiEvent = 0;
    LV2_URID timePosition = 0;
    LV2_URID timeBar = 0;
    LV2_URID timeBarBeat = 0;
    LV2_URID timeBeatUnit = 0;
    LV2_URID timeBeatsPerBar = 0;
    LV2_URID timeBeatsPerMinute = 0;
    LV2_URID timeSpeed = 0;
    LV2_URID timeFrame = 0;
    LV2_URID bufszMaxBlockLength = 0;
    // No two of the time:Position keys read are mapped alike, so that a property whose key is
    // one of them is that field's.
    bool positionKeysDistinct = false;
};

} // namespace tactorium::lv2
