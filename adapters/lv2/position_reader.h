// Reading a time:Position object from the control input's atom sequence.
#pragma once

#include "adapters/lv2/lv2_urids.h"
#include "adapters/lv2/position_reading.h"

#include <lv2/atom/atom.h>

#include <cstdint>

namespace tactorium::lv2 {

// True when `atom` is a time:Position object; its fields are then in `fields`. A field given
// as anything but a Float, Double, Int or Long counts as absent.
bool readPosition(const LV2_Atom& atom, const Lv2Urids& urids, PositionFields& fields);

// A number atom of one of those four types, as a double. Inline: a message's every field
// is read through it.
inline bool readNumber(const LV2_Atom* atom, const Lv2Urids& urids, double& value) {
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

} // namespace tactorium::lv2
