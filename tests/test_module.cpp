/*
 * Records what the framework calls on a test module, so that tests can compare the order and clock
 * of those calls with an expected list. The rig sends requests and process calls through the host
 * record's entries, and the module's overrides and bound routines answer by appending to a shared
 * journal. The free functions at the top build both the recorded and the expected entries, so the
 * two always have the same layout. Reactions installed by a test run after the entry is stored, so
 * anything they trigger appears later in the journal.
 */
#include "tests/test_module.h"

#include "framework/host_entries.h"
#include "framework/module_factory.h"

namespace tactorium::testing {

namespace {

// Writes only the fields every pin has; the rest of the host's record stays as it was.
void describe(PinProperties& record, void* variable, PinDirection direction, PinDataType type,
              const char* name) {
    record.variable = variable;
    record.direction = static_cast<std::int32_t>(direction);
    record.dataType = static_cast<std::int32_t>(type);
    record.name = name;
}

} // namespace

JournalEntry run(std::int32_t offset, std::uint32_t count, std::uint32_t clock) {
    // The unsigned count goes into a 64-bit field, so even counts above the int32 range keep their
    // value and the braces accept it without narrowing.
    return {JournalKind::Run, offset, count, clock};
}

JournalEntry alternateRun(std::int32_t offset, std::uint32_t count, std::uint32_t clock) {
    return {JournalKind::AlternateRun, offset, count, clock};
}

JournalEntry pinChange(std::int32_t pin, std::int32_t status, std::uint32_t clock) {
    return {JournalKind::PinChange, pin, status, clock};
}

JournalEntry hook(std::uint32_t time, std::int32_t value1, std::int16_t value2,
                  std::uint32_t clock) {
    // The event time comes first in the parameters but last in the entry, where the other kinds
    // leave it at 0.
    return {JournalKind::Hook, value1, value2, clock, time};
}

JournalEntry deferred(std::int32_t tag, std::uint32_t clock) {
    return {JournalKind::Deferred, tag, 0, clock};
}

JournalEntry closed() {
    // Close carries no clock stamp, so an expected entry matches whatever the sample clock was.
    return {JournalKind::Close, 0, 0, 0};
}

// Lets GoogleTest print readable entries when a comparison of journals fails.
std::ostream& operator<<(std::ostream& out, const JournalEntry& entry) {
    switch (entry.kind) {
    case JournalKind::Run:
        return out << "run(" << entry.first << ", " << entry.second << ") @" << entry.clock;
    case JournalKind::AlternateRun:
        return out << "alternateRun(" << entry.first << ", " << entry.second << ") @"
                   << entry.clock;
    case JournalKind::PinChange:
        return out << "pin " << entry.first << " status " << entry.second << " @" << entry.clock;
    case JournalKind::Hook:
        return out << "hook time " << entry.time << " (" << entry.first << ", " << entry.second
                   << ") @" << entry.clock;
    case JournalKind::Deferred:
        return out << "deferred " << entry.first << " @" << entry.clock;
    case JournalKind::Close:
        return out << "close";
    }
    // Reached only if the kind holds a value outside the enumerators, since each of them returns
    // above.
    return out;
}

// The member reference binds to the caller's journal, which must outlive the module because the
// destructor still writes to it.
TestModule::TestModule(Journal& journal, HostCallback callback)
    : ModuleBase(callback), journal(journal) {
    setSubProcess(BlockRoutine::bind<&TestModule::routine>(*this));
}

TestModule::~TestModule() {
    journal.destroyed = true;
}

void TestModule::close() {
    journal.entries.push_back(closed());
}

TruthValue TestModule::getPinProperties(std::int32_t index, PinProperties* record) {
    // Lowering declaredPins shortens the list from its end: with 3, indexes 0 to 2 are described
    // and 3 is refused.
    if (index < 0 || index >= declaredPins) {
        if (scribbleWhenUndeclared) {
            record->variable = &scribbleTarget;
            record->dataType = PinDataTypeBoolValue;
        }
        return 0;
    }
    switch (index) {
    case EnumPin:
        describe(*record, &variables.enumValue, PinDirectionInput, PinDataTypeEnumValue, "Enum");
        break;
    case BoolPin:
        describe(*record, &variables.boolValue, PinDirectionInput, PinDataTypeBoolValue, "Bool");
        break;
    case HostValuePin:
        describe(*record, &variables.trailingGuard, PinDirectionInput, PinDataTypeHostValue,
                 "Host Value");
        break;
    case OutputPin:
        // The variable is the address of the output's buffer pointer, not of samples, so whoever
        // stores a float pointer there chooses where the output writes.
        describe(*record, output.getBufferSlot(), PinDirectionOutput, PinDataTypeAudioStream,
                 "Out");
        break;
    // Serves IntPin. If declaredPins were raised above five, the extra indexes would also land
    // here and share intValue.
    default:
        describe(*record, &variables.intValue, PinDirectionInput, PinDataTypeIntValue, "Int");
        break;
    }
    return 1;
}

void TestModule::onPinStatusChange(Pin& pin) {
    journal.entries.push_back(pinChange(pin.getIndex(), pin.getStatus(), getSampleClock()));
    if (onPin) {
        onPin(pin);
    }
}

void TestModule::onHookEvent(std::uint32_t time, std::int32_t value1, std::int16_t value2) {
    journal.entries.push_back(hook(time, value1, value2, getSampleClock()));
    if (onHook) {
        // The reaction does not receive value2; a test finds it in the journal entry.
        onHook(time, value1);
    }
}

void TestModule::useAlternateRoutine() {
    // From here on stretches are journalled as AlternateRun, and onRun is no longer called because
    // the alternate routine does not use it.
    setSubProcess(BlockRoutine::bind<&TestModule::alternateRoutine>(*this));
}

void TestModule::scheduleFirst(std::uint32_t time) {
    // The two scheduled calls differ only in their tag, 1 here and 2 for the other, which lets a
    // test check the order in which they ran.
    scheduleCall(time, BoundRoutine<>::bind<&TestModule::firstCall>(*this));
}

void TestModule::scheduleSecond(std::uint32_t time) {
    scheduleCall(time, BoundRoutine<>::bind<&TestModule::secondCall>(*this));
}

void TestModule::routine(std::int32_t offset, std::uint32_t count) {
    journal.entries.push_back(run(offset, count, getSampleClock()));
    if (onRun) {
        onRun(offset, count);
    }
}

void TestModule::alternateRoutine(std::int32_t offset, std::uint32_t count) {
    journal.entries.push_back(alternateRun(offset, count, getSampleClock()));
}

void TestModule::firstCall() {
    journal.entries.push_back(deferred(1, getSampleClock()));
}

void TestModule::secondCall() {
    journal.entries.push_back(deferred(2, getSampleClock()));
}

// Members are built in declaration order, so the journal exists before the module that refers to
// it, and the module before its record is read. Destruction runs the other way, so the module's
// last write still finds the journal alive.
TestRig::TestRig(std::intptr_t hostSampleClock, std::intptr_t hostPinCount)
    : module(journal, FakeHost::callback()), record(module.getHostRecord()) {
    host.attach(record);
    host.sampleClock = hostSampleClock;
    host.pinCount = hostPinCount;
}

std::int32_t TestRig::request(std::int32_t code, std::int32_t index, std::int32_t value,
                              void* pointer, float opt) {
    return dispatchEntry(record, code, index, value, pointer, opt);
}

void TestRig::open() {
    request(ModuleOpcodeOpen);
}

void TestRig::queue(const HostEvent& event) {
    // The request takes a non-const pointer, so it gets a local copy and the caller's event stays
    // unchanged. The pointer is valid only during the request.
    HostEvent copy = event;
    request(ModuleOpcodeQueueEvent, 0, 0, &copy);
}

void TestRig::queueHook(std::uint32_t time, std::int32_t value1, std::int32_t value2) {
    queue({time, EventTypeHook, value1, value2, 0});
}

void TestRig::queuePinValue(std::uint32_t time, std::uint32_t pin, std::int32_t status,
                            std::int32_t value) {
    // The pin index travels in the last field, after status and value: time 10, pin 4 and value 7
    // become {10, type, status, 7, 4}.
    queue({time, EventTypePinStatus, status, value, pin});
}

void TestRig::process(std::int32_t bufferOffset, std::uint32_t sampleCount) {
    processEntry(record, bufferOffset, sampleCount);
}

bool TestRig::queueEmpty() {
    // Only an answer of exactly 1 counts as empty.
    return request(ModuleOpcodeQueryQueueEmpty) == 1;
}

Pin& TestRig::pin(std::int32_t index) {
    // Needs an opened module and a valid index, because the returned pointer is dereferenced as it
    // is.
    return *module.getPin(index);
}

} // namespace tactorium::testing
