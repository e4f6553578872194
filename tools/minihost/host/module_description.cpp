/*
 * Asks a hosted instance for its module and pin properties and copies each answer into strings the
 * host owns, so that a description stays readable whatever becomes of the module's own memory. The
 * reader at the end fills the description pin by pin, passing one shared fault text through every
 * copy, and the small queries above it then work on that result without calling the plug-in again.
 */
#include "tools/minihost/host/module_description.h"

#include "host_kit/choice_list.h"
#include "tools/minihost/text/shown_text.h"

namespace tactorium::minihost {

namespace {

// A copy of the module's text `text`, `what` it is; the first text that is not sound is kept
// in `fault`.
std::string copyText(const char* text, const std::string& what, std::string& fault) {
    std::string copy;
    // A null text gives an empty copy and no fault; callers that must tell null from empty record
    // that separately.
    if (text == nullptr) {
        return copy;
    }
    while (copy.size() < maxModuleTextLength && text[copy.size()] != '\0') {
        copy.push_back(text[copy.size()]);
    }
    // Only the first fault is kept, so later texts are still copied but no longer checked.
    if (!fault.empty()) {
        return copy;
    }
    // The byte after the limit decides: 4096 characters followed by a terminator pass, while a
    // 4097th character is a fault and the copy stays cut at 4096.
    if (copy.size() == maxModuleTextLength && text[copy.size()] != '\0') {
        fault = what + " has no end within " + std::to_string(maxModuleTextLength) + " bytes";
    } else if (!printableText(copy)) {
        fault = what + " is not printable text: " + shownText(copy, describedTextLimit);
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
    // An audio output whose record gave a null variable does not count.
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

// With duplicate names the lowest index wins. The pointer leads into `pins`, so it holds only
// while that vector is left unchanged.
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
    ModuleProperties module{};
    description.answered = instance.getModule().describeModule(module);
    if (description.answered) {
        description.name = copyText(module.name, "the module's name", description.textFault);
        description.identifier =
            copyText(module.identifier, "the module's identifier", description.textFault);
        description.credit = copyText(module.credit, "the module's credit", description.textFault);
    }
    // Pins are read even when the module's properties were refused. The first refused index ends
    // the list, so a pin's index equals its position in `pins`.
    for (std::int32_t index = 0; index < maxDescribedPins; ++index) {
        // Zeroed anew each turn, so a field the module leaves unset cannot carry over from the
        // previous pin.
        PinProperties record{};
        if (!instance.getModule().describePin(index, record)) {
            break;
        }
        PinDescription pin;
        pin.index = index;
        const std::string which = "pin " + std::to_string(index) + "'s ";
        pin.name = copyText(record.name, which + "name", description.textFault);
        pin.direction = record.direction;
        pin.dataType = record.dataType;
        pin.hasVariable = record.variable != nullptr;
        pin.hasDefault = record.defaultValue != nullptr;
        pin.defaultValue = copyText(record.defaultValue, which + "default", description.textFault);
        pin.hasTypeExtra = record.typeExtra != nullptr;
        pin.typeExtra = copyText(record.typeExtra, which + "choice list", description.textFault);
        if (pin.isEnumerated() &&
            !hostkit::readChoiceList(pin.typeExtra, [&pin](const hostkit::Choice& choice) {
                pin.choices.push_back({choice.value, std::string(choice.label)});
                return true;
            })) {
            // Entries read before the list failed are dropped, so a partial list is not taken for
            // a whole one.
            pin.choices.clear();
        }
        description.pins.push_back(pin);
    }
    return description;
}

} // namespace tactorium::minihost
