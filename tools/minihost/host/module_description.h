// What a module says about itself and its pins, read through GetModuleProperties and
// GetPinProperties and copied into host-owned texts.
#pragma once

#include "tools/minihost/host/host_instance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tactorium::minihost {

const char* directionName(std::int32_t direction);
const char* dataTypeName(std::int32_t dataType);

// One entry of an enumerated input's choice list.
struct Choice {
    std::int32_t value = 0;
    std::string label;
};

struct PinDescription {
    std::int32_t index = 0;
    std::string name;
    std::int32_t direction = 0;
    std::int32_t dataType = 0;
    bool hasVariable = false;
    bool hasDefault = false;
    std::string defaultValue;
    bool hasTypeExtra = false;
    std::string typeExtra;
    std::vector<Choice> choices; // empty when an enumerated pin's list does not read

    bool isAudioOutput() const;
    bool isEnumerated() const;
};

struct ModuleDescription {
    bool answered = false; // GetModuleProperties answered 1
    std::string name;
    std::string identifier;
    std::string credit;
    std::vector<PinDescription> pins;
    // The first of its texts that is not printable text or has no end within
    // maxModuleTextLength bytes, and why ("pin 2's name holds \x1b, which is not printable
    // text"); empty when every one is sound.
    std::string textFault;

    std::vector<std::int32_t> audioOutputs() const;
    const PinDescription* findPin(const std::string& name) const;
    // The first enumerated input: the one through which a render and the battery choose the
    // divide.
    const PinDescription* enumeratedInput() const;
};

// The module's texts are read up to this many bytes: a missing terminator must not run the host
// off into memory.
constexpr std::size_t maxModuleTextLength = 4096;
// And shown up to this many, anything not printable as \xNN (shown_text.h).
constexpr std::size_t describedTextLimit = 256;

// Pins are asked for from index 0 until the module answers 0, up to this many.
constexpr std::int32_t maxDescribedPins = 1024;

ModuleDescription describeModule(HostInstance& instance);

} // namespace tactorium::minihost
