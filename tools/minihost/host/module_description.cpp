/*
 * Copies a module's description of itself and its pins into strings the host owns, then answers
 * questions about the copy. describeModule does the asking, through the instance, and turns each
 * pin record into a PinDescription; copyText takes every text over at once, so nothing in the
 * result points into the module. The queries on ModuleDescription are linear scans in pin order
 * that use the predicates of PinDescription, and they ask the module nothing more.
 */
#include "tools/minihost/host/module_description.h"

#include "host_kit/choice_list.h"

namespace tactorium::minihost {

namespace {

// Texts are the module's; a missing terminator must not run the host off into memory.
constexpr std::size_t maxTextLength = 4096;

// A null text becomes an empty string, so callers that must tell null from "" keep a separate
// flag. The length is tested before the character is read: after 4096 characters the loop stops
// without touching text[4096].
std::string copyText(const char* text) {
    std::string copy;
    if (text == nullptr) {
        return copy;
    }
    while (copy.size() < maxTextLength && text[copy.size()] != '\0') {
        copy.push_back(text[copy.size()]);
    }
    return copy;
}

} // namespace

const char* directionName(std::int32_t direction) {
    switch (direction) {
    case PinDirectionInput:
        return "input";
    case PinDirectionOutput:
        return "output";
    }
    return "unknown";
}

const char* dataTypeName(std::int32_t dataType) {
    switch (dataType) {
    case PinDataTypeEnumValue:
        return "enum";
    case PinDataTypeHostValue:
        return "host value";
    case PinDataTypeBoolValue:
        return "bool";
    case PinDataTypeAudioStream:
        return "audio";
    case PinDataTypeIntValue:
        return "int";
    }
    return "unknown";
}

bool PinDescription::isAudioOutput() const {
    return direction == PinDirectionOutput && dataType == PinDataTypeAudioStream && hasVariable;
}

bool PinDescription::isEnumerated() const {
    return dataType == PinDataTypeEnumValue;
}

std::vector<std::int32_t> ModuleDescription::audioOutputs() const {
    std::vector<std::int32_t> outputs;
    for (const PinDescription& pin : pins) {
        if (pin.isAudioOutput()) {
            outputs.push_back(pin.index);
        }
    }
    return outputs;
}

// Names must match exactly, and the first of several equal names wins. The pointer refers into
// pins, so it dies with this description or when pins is changed.
const PinDescription* ModuleDescription::findPin(const std::string& pinName) const {
    for (const PinDescription& pin : pins) {
        if (pin.name == pinName) {
            return &pin;
        }
    }
    return nullptr;
}

const PinDescription* ModuleDescription::enumeratedInput() const {
    for (const PinDescription& pin : pins) {
        if (pin.direction == PinDirectionInput && pin.isEnumerated()) {
            return &pin;
        }
    }
    return nullptr;
}

ModuleDescription describeModule(HostInstance& instance) {
    ModuleDescription description;
    // Zeroed first, so a text the module leaves unset is null and copies as empty.
    ModuleProperties module{};
    description.answered = instance.getModule().describeModule(module);
    if (description.answered) {
        description.name = copyText(module.name);
        description.identifier = copyText(module.identifier);
        description.credit = copyText(module.credit);
    }
    // Pins are asked for even when the module did not describe itself. The loop stops at the first
    // refusal, so pins[i].index equals i.
    for (std::int32_t index = 0; index < maxDescribedPins; ++index) {
        PinProperties record{};
        if (!instance.getModule().describePin(index, record)) {
            break;
        }
        PinDescription pin;
        pin.index = index;
        pin.name = copyText(record.name);
        pin.direction = record.direction;
        pin.dataType = record.dataType;
        pin.hasVariable = record.variable != nullptr;
        pin.hasDefault = record.defaultValue != nullptr;
        pin.defaultValue = copyText(record.defaultValue);
        pin.hasTypeExtra = record.typeExtra != nullptr;
        pin.typeExtra = copyText(record.typeExtra);
        // Choices are added while the list is being read, so a list that fails halfway has already
        // left some behind; they are cleared to avoid showing part of a list as the whole.
        if (pin.isEnumerated() &&
            !hostkit::readChoiceList(pin.typeExtra, [&pin](const hostkit::Choice& choice) {
                pin.choices.push_back({choice.value, std::string(choice.label)});
                return true;
            })) {
            pin.choices.clear();
        }
        description.pins.push_back(pin);
    }
    return description;
}

} // namespace tactorium::minihost
