#include "adapters/lv2/position_reader.h"

#include <lv2/atom/util.h>

namespace tactorium::lv2 {

bool readPosition(const LV2_Atom& atom, const Lv2Urids& urids, PositionFields& fields) {
    if ((atom.type != urids.atomObject && atom.type != urids.atomBlank) ||
        atom.size < sizeof(LV2_Atom_Object_Body)) {
        return false;
    }
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (object.body.otype != urids.timePosition) {
        return false;
    }
    // One pass over the properties, each key matched against the fields read and its number
    // read at once; the first property of a key counts, as with lv2_atom_object_get, which walks
    // the object once for every property and the query's arguments again for each.
    fields = PositionFields{};
    struct {
        bool frame, speed, bar, barBeat, beatUnit, beatsPerBar, beatsPerMinute;
    } seen = {};
    auto take = [&](const LV2_Atom& value, bool& seenBefore, bool& has, double& number) {
        if (!seenBefore) {
            seenBefore = true;
            has = readNumber(&value, urids, number);
        }
    };
    LV2_ATOM_OBJECT_FOREACH(&object, property) {
        const LV2_URID key = property->key;
        const LV2_Atom& value = property->value;
        if (key == urids.timeFrame) {
            take(value, seen.frame, fields.hasFrame, fields.frame);
        } else if (key == urids.timeSpeed) {
            take(value, seen.speed, fields.hasSpeed, fields.speed);
        } else if (key == urids.timeBar) {
            take(value, seen.bar, fields.hasBar, fields.bar);
        } else if (key == urids.timeBarBeat) {
            take(value, seen.barBeat, fields.hasBarBeat, fields.barBeat);
        } else if (key == urids.timeBeatUnit) {
            take(value, seen.beatUnit, fields.hasBeatUnit, fields.beatUnit);
        } else if (key == urids.timeBeatsPerBar) {
            take(value, seen.beatsPerBar, fields.hasBeatsPerBar, fields.beatsPerBar);
        } else if (key == urids.timeBeatsPerMinute) {
            take(value, seen.beatsPerMinute, fields.hasBeatsPerMinute, fields.beatsPerMinute);
        }
    }
    return true;
}

} // namespace tactorium::lv2
