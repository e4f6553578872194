/*
 * Describes the clock to the host: its names, and for each of its five pins the direction, data
 * type and variable. The constructor hands generate to the base as the block routine, and the pin
 * records give out the addresses of that routine's output buffer slots and of its divide setting.
 */
#include "modules/clock/clock_module.h"

namespace tactorium {

namespace {

constexpr const char moduleName[] = "Tactorium2";
constexpr const char moduleIdentifier[] = "Patchloom Tactorium V2";
constexpr const char moduleCredit[] = "by Zembrin";

constexpr const char pulseOutName[] = "Pulse Out";
constexpr const char barStartName[] = "Bar Start";
constexpr const char tempoOutName[] = "Tempo Out";
constexpr const char transportRunName[] = "Transport Run";
constexpr const char pulseDivideName[] = "Pulse Divide";
// Has to agree with defaultPulseDivide, which holds until the host delivers a choice.
constexpr const char pulseDivideDefault[] = "4";
// The values stay within 1 to maxPulseDivide; effectiveDivide would put the default in place of
// one outside.
constexpr const char pulseDivideChoices[] = "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1";

void describeOutput(PinProperties& record, void* slot, const char* name) {
    record.variable = slot;
    record.direction = PinDirectionOutput;
    record.dataType = PinDataTypeAudioStream;
    record.name = name;
}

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
    // As unsigned, a negative index becomes a large number and falls to the default case, like an
    // index past the last pin.
    switch (static_cast<std::uint32_t>(index)) {
    case PulseOutPin:
        describeOutput(*record, pulseOut.getBufferSlot(), pulseOutName);
        return 1;
    case BarStartPin:
        describeOutput(*record, barStartOut.getBufferSlot(), barStartName);
        return 1;
    case TempoOutPin:
        describeOutput(*record, tempoOut.getBufferSlot(), tempoOutName);
        return 1;
    case TransportRunPin:
        describeOutput(*record, transportOut.getBufferSlot(), transportRunName);
        return 1;
    case PulseDividePin:
        // The address of the member itself, which must stay an int16 to match its use here. The
        // block routine reads it anew through effectiveDivide at each tick, so a changed value
        // needs no notice.
        record->variable = &pulseDivide;
        record->direction = PinDirectionInput;
        record->dataType = PinDataTypeEnumValue;
        record->name = pulseDivideName;
        record->defaultValue = pulseDivideDefault;
        record->typeExtra = pulseDivideChoices;
        return 1;
    default:
        return 0;
    }
}

} // namespace tactorium
