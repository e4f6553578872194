// The clock's pins as the host numbers them, one row each: what getPinProperties describes,
// and what the module's loops over its outputs and every host of it read.
//
// A new pin is appended after the last row ("Pulse Divide" today), never put between rows: a
// host keeps a patch's wires and values by pin number, so a pin moved to another number would
// take what is stored for that number. An output may follow an input; the hosts, the LV2
// adapter among them, take each pin's kind from its description.
#pragma once

#include "host/pin_properties.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tactorium {

enum ClockPinIndex : std::int32_t {
    PulseOutPin = 0,
    BarStartPin = 1,
    TempoOutPin = 2,
    TransportRunPin = 3,
    PulseDividePin = 4,
};

struct ClockPin {
    ClockPinIndex index;
    const char* name;
    PinDirection direction;
    PinDataType dataType;
    const char* defaultValue = nullptr; // null: the pin has none
    const char* choices = nullptr;      // an enumerated input's choice list, else null
};

inline constexpr ClockPin clockPins[] = {
    {PulseOutPin, "Pulse Out", PinDirectionOutput, PinDataTypeAudioStream},
    {BarStartPin, "Bar Start", PinDirectionOutput, PinDataTypeAudioStream},
    {TempoOutPin, "Tempo Out", PinDirectionOutput, PinDataTypeAudioStream},
    {TransportRunPin, "Transport Run", PinDirectionOutput, PinDataTypeAudioStream},
    {PulseDividePin, "Pulse Divide", PinDirectionInput, PinDataTypeEnumValue, "4",
     "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1"},
};

inline constexpr std::int32_t clockPinCount = static_cast<std::int32_t>(std::size(clockPins));

constexpr std::size_t countClockOutputs() {
    std::size_t outputs = 0;
    for (const ClockPin& pin : clockPins) {
        outputs += pin.direction == PinDirectionOutput ? 1 : 0;
    }
    return outputs;
}
inline constexpr std::size_t clockOutputCount = countClockOutputs();

constexpr bool clockPinsInIndexOrder() {
    for (std::int32_t i = 0; i < clockPinCount; ++i) {
        if (clockPins[i].index != i) {
            return false;
        }
    }
    return true;
}
static_assert(clockPinsInIndexOrder(), "each row of clockPins stands at its pin's index");

} // namespace tactorium
