#include "adapters/lv2/position_reader.h"

#include <lv2/atom/util.h>

#include <cstddef>

namespace tactorium::lv2 {

namespace {
// A field of a time:Position object: its key and where its number goes. In the order Ardour
// sends them, which a message's keys are matched against first.
struct Field {
    LV2_URID Lv2Urids::*key;
    bool PositionFields::*has;
    double PositionFields::*value;
};
constexpr Field positionFields[] = {
    {&Lv2Urids::timeFrame, &PositionFields::hasFrame, &PositionFields::frame},
    {&Lv2Urids::timeSpeed, &PositionFields::hasSpeed, &PositionFields::speed},
    {&Lv2Urids::timeBar, &PositionFields::hasBar, &PositionFields::bar},
    {&Lv2Urids::timeBarBeat, &PositionFields::hasBarBeat, &PositionFields::barBeat},
    {&Lv2Urids::timeBeatUnit, &PositionFields::hasBeatUnit, &PositionFields::beatUnit},
    {&Lv2Urids::timeBeatsPerBar, &PositionFields::hasBeatsPerBar, &PositionFields::beatsPerBar},
    {&Lv2Urids::timeBeatsPerMinute, &PositionFields::hasBeatsPerMinute,
     &PositionFields::beatsPerMinute},
};
constexpr std::size_t fieldCount = sizeof(positionFields) / sizeof(positionFields[0]);
} // namespace

bool readPosition(const LV2_Atom& atom, const Lv2Urids& urids, PositionFields& fields) {
    if ((atom.type != urids.atomObject && atom.type != urids.atomBlank) ||
        atom.size < sizeof(LV2_Atom_Object_Body)) {
        return false;
    }
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (object.body.otype != urids.timePosition) {
        return false;
    }
    // One pass over the properties, each key matched against the fields and its number read at
    // once; the first property of a key counts, as with lv2_atom_object_get, which walks the
    // object once for every property and the query's arguments again for each.
    fields = PositionFields{};
    const LV2_Atom_Property_Body* property = lv2_atom_object_begin(&object.body);
    auto atEnd = [&] { return lv2_atom_object_is_end(&object.body, object.atom.size, property); };
    // Ardour's properties, in its order: each the first of its key (when no two keys are mapped
    // alike), and read without the search below.
    std::size_t inOrder = 0;
    if (urids.positionKeysDistinct) {
#pragma GCC unroll 7
        for (; inOrder < fieldCount; ++inOrder) {
            const Field& field = positionFields[inOrder];
            if (atEnd() || property->key != urids.*field.key) {
                break;
            }
            fields.*field.has = readNumber(&property->value, urids, fields.*field.value);
            property = lv2_atom_object_next(property);
        }
    }
    if (atEnd()) {
        return true;
    }
    bool seen[fieldCount] = {};
    for (std::size_t i = 0; i < inOrder; ++i) {
        seen[i] = true;
    }
    for (; !atEnd(); property = lv2_atom_object_next(property)) {
        const LV2_URID key = property->key;
#pragma GCC unroll 7
        for (std::size_t i = 0; i < fieldCount; ++i) {
            const Field& field = positionFields[i];
            if (key == urids.*field.key) {
                if (!seen[i]) {
                    seen[i] = true;
                    fields.*field.has = readNumber(&property->value, urids, fields.*field.value);
                }
                break;
            }
        }
    }
    return true;
}

} // namespace tactorium::lv2
