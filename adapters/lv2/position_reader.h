// Reading a time:Position object from the control input's atom sequence.
#pragma once

#include "adapters/lv2/lv2_urids.h"
#include "adapters/lv2/position_reading.h"

#include <lv2/atom/atom.h>

namespace tactorium::lv2 {

// True when `atom` is a time:Position object; its fields are then in `fields`. A field given
// as anything but a Float, Double, Int or Long counts as absent.
bool readPosition(const LV2_Atom& atom, const Lv2Urids& urids, PositionFields& fields);

// A number atom of one of those four types, as a double.
bool readNumber(const LV2_Atom* atom, const Lv2Urids& urids, double& value);

} // namespace tactorium::lv2
