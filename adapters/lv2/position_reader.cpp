#include "adapters/lv2/position_reader.h"

#include <lv2/atom/util.h>

namespace tactorium::lv2 {

bool readNumber(const LV2_Atom* atom, const Lv2Urids& urids, double& value) {
    if (atom == nullptr) {
        return false;
    }
    const void* body = LV2_ATOM_BODY_CONST(atom);
    if (atom->type == urids.atomFloat && atom->size >= sizeof(float)) {
        value = *static_cast<const float*>(body);
    } else if (atom->type == urids.atomDouble && atom->size >= sizeof(double)) {
        value = *static_cast<const double*>(body);
    } else if (atom->type == urids.atomInt && atom->size >= sizeof(int32_t)) {
        value = *static_cast<const int32_t*>(body);
    } else if (atom->type == urids.atomLong && atom->size >= sizeof(int64_t)) {
        value = static_cast<double>(*static_cast<const int64_t*>(body));
    } else {
        return false;
    }
    return true;
}

bool readPosition(const LV2_Atom& atom, const Lv2Urids& urids, PositionFields& fields) {
    if ((atom.type != urids.atomObject && atom.type != urids.atomBlank) ||
        atom.size < sizeof(LV2_Atom_Object_Body)) {
        return false;
    }
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (object.body.otype != urids.timePosition) {
        return false;
    }
    // One pass over the properties, each key matched against the fields read; the first
    // property of a key counts, as with lv2_atom_object_get, which walks the object once for
    // every property and the query's arguments again for each.
    const LV2_Atom* bar = nullptr;
    const LV2_Atom* barBeat = nullptr;
    const LV2_Atom* beatUnit = nullptr;
    const LV2_Atom* beatsPerBar = nullptr;
    const LV2_Atom* beatsPerMinute = nullptr;
    const LV2_Atom* speed = nullptr;
    const LV2_Atom* frame = nullptr;
    const struct {
        LV2_URID key;
        const LV2_Atom** value;
    } wanted[] = {
        {urids.timeFrame, &frame},
        {urids.timeSpeed, &speed},
        {urids.timeBar, &bar},
        {urids.timeBarBeat, &barBeat},
        {urids.timeBeatUnit, &beatUnit},
        {urids.timeBeatsPerBar, &beatsPerBar},
        {urids.timeBeatsPerMinute, &beatsPerMinute},
    };
    LV2_ATOM_OBJECT_FOREACH(&object, property) {
        for (const auto& field : wanted) {
            if (property->key == field.key) {
                if (*field.value == nullptr) {
                    *field.value = &property->value;
                }
                break;
            }
        }
    }
    fields = PositionFields{};
    fields.hasBar = readNumber(bar, urids, fields.bar);
    fields.hasBarBeat = readNumber(barBeat, urids, fields.barBeat);
    fields.hasBeatUnit = readNumber(beatUnit, urids, fields.beatUnit);
    fields.hasBeatsPerBar = readNumber(beatsPerBar, urids, fields.beatsPerBar);
    fields.hasBeatsPerMinute = readNumber(beatsPerMinute, urids, fields.beatsPerMinute);
    fields.hasSpeed = readNumber(speed, urids, fields.speed);
    fields.hasFrame = readNumber(frame, urids, fields.frame);
    return true;
}

} // namespace tactorium::lv2
