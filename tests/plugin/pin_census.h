// The pins of a module as a host learns them, through its record: how many it describes, and
// which is its enumerated input ("Pulse Divide" in the clock). The suites that load the plug-in
// size themselves from this, not from a count of their own.
#pragma once

#include "host/pin_properties.h"
#include "host_kit/module_instance.h"

#include <cstdint>

namespace tactorium::testing {

struct PinCensus {
    std::int32_t pins = 0;
    std::int32_t choicePin = -1; // the first enumerated input; -1 where there is none
};

// Asks for pins from index 0 until the module answers 0.
inline PinCensus takePinCensus(hostkit::ModuleInstance& instance) {
    PinCensus census;
    PinProperties pin{};
    while (census.pins < hostkit::ModuleInstance::maxPins &&
           instance.describePin(census.pins, pin)) {
        if (pin.direction == PinDirectionInput && pin.dataType == PinDataTypeEnumValue &&
            census.choicePin < 0) {
            census.choicePin = census.pins;
        }
        ++census.pins;
        pin = PinProperties{};
    }
    return census;
}

} // namespace tactorium::testing
