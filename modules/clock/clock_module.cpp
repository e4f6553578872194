#include "modules/clock/clock_module.h"

namespace tactorium {

namespace {

constexpr const char moduleName[] = "Tactorium2";
constexpr const char moduleIdentifier[] = "Patchloom Tactorium V2";
constexpr const char moduleCredit[] = "by Zembrin";

} // namespace

ClockModule::ClockModule(HostCallback hostCallback)
    : ModuleBase(hostCallback), tempoOut(*this, TempoOutPin), pulseOut(*this, PulseOutPin),
      barStartOut(*this, BarStartPin), transportOut(*this, TransportRunPin) {
    // Bound through the overridable operation, so a derived class's `generate` is the one run.
    setSubProcess(BlockRoutine::bind<&ClockModule::generate>(*this));
}

void ClockModule::open() {
    ModuleBase::open();
}

TruthValue ClockModule::getModuleProperties(ModuleProperties* record) {
    record->name = moduleName;
    record->identifier = moduleIdentifier;
    record->credit = moduleCredit;
    return 1;
}

TruthValue ClockModule::getPinProperties(std::int32_t index, PinProperties* record) {
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(clockPinCount)) {
        return 0;
    }
    const ClockPin& pin = clockPins[index];
    record->variable = &pulseDivide; // the one input
    for (const OutputMember& output : outputMembers) {
        if (output.pin == index) {
            record->variable = (this->*output.member).getBufferSlot();
        }
    }
    record->direction = pin.direction;
    record->dataType = pin.dataType;
    record->name = pin.name;
    // The fields a pin has nothing for stay as the host's record has them.
    if (pin.defaultValue != nullptr) {
        record->defaultValue = pin.defaultValue;
    }
    if (pin.choices != nullptr) {
        record->typeExtra = pin.choices;
    }
    return 1;
}

} // namespace tactorium
