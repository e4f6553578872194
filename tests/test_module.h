// A small module for the framework's own tests, and a rig that wires it to a fake host.
//
// The module declares one pin of each kind it can serve and writes a journal of everything the
// framework makes it do: block routine stretches, pin hooks, hook events, deferred calls and
// close, each with the sample clock at that moment. The journal lives outside the module, so it
// still tells what happened once the module is destroyed.
#pragma once

#include "framework/module_base.h"
#include "framework/step_output.h"
#include "host/host_event.h"
#include "tests/fake_host.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace tactorium::testing {

enum class JournalKind { Run, AlternateRun, PinChange, Hook, Deferred, Close };

struct JournalEntry {
    JournalKind kind;
    std::int32_t first;     // Run: offset; PinChange: pin index; Hook: value1; Deferred: tag
    std::int64_t second;    // Run: count; PinChange: pin status in the hook; Hook: value2
    std::uint32_t clock;    // the module's sample clock at that moment
    std::uint32_t time = 0; // Hook: the event time handed on
    bool operator==(const JournalEntry&) const = default;
};

JournalEntry run(std::int32_t offset, std::uint32_t count, std::uint32_t clock);
JournalEntry alternateRun(std::int32_t offset, std::uint32_t count, std::uint32_t clock);
JournalEntry pinChange(std::int32_t pin, std::int32_t status, std::uint32_t clock);
JournalEntry hook(std::uint32_t time, std::int32_t value1, std::int16_t value2,
                  std::uint32_t clock);
JournalEntry deferred(std::int32_t tag, std::uint32_t clock);
JournalEntry closed();
std::ostream& operator<<(std::ostream& out, const JournalEntry& entry);

using Entries = std::vector<JournalEntry>;

struct Journal {
    Entries entries;
    bool destroyed = false;
};

// Laid out so that a store wider than its data type names runs into a guard.
struct PinVariables {
    std::int16_t enumValue = 0;
    std::uint8_t boolValue = 0;
    std::uint8_t guard = guardByte;
    std::int32_t intValue = 0;
    // Also the HostValue pin's variable: a pin that must store nothing would show here.
    std::int32_t trailingGuard = guardWord;

    static constexpr std::uint8_t guardByte = 0x5A;
    static constexpr std::int32_t guardWord = 0x5A5A5A5A;

    bool operator==(const PinVariables&) const = default;
};

class TestModule : public ModuleBase {
  public:
    enum PinIndex : std::int32_t {
        EnumPin = 0,
        BoolPin = 1,
        HostValuePin = 2,
        OutputPin = 3,
        IntPin = 4,
    };
    static constexpr std::int32_t declaredPinCount = 5;

    explicit TestModule(Journal& journal, HostCallback callback = nullptr);
    ~TestModule() override;

    void close() override;
    TruthValue getPinProperties(std::int32_t index, PinProperties* record) override;
    void onPinStatusChange(Pin& pin) override;
    void onHookEvent(std::uint32_t time, std::int32_t value1, std::int16_t value2) override;

    void useAlternateRoutine();
    void scheduleFirst(std::uint32_t time);
    void scheduleSecond(std::uint32_t time);

    // How many of the five pins are declared, from index 0 on.
    std::int32_t declaredPins = declaredPinCount;
    // When set, the query that ends the declared list first writes a different data type and
    // variable into the record, as a careless module may.
    bool scribbleWhenUndeclared = false;

    // Reactions a test installs; each runs after the journal entry is written.
    std::function<void(std::int32_t offset, std::uint32_t count)> onRun;
    std::function<void(Pin& pin)> onPin;
    std::function<void(std::uint32_t time, std::int32_t value1)> onHook;

    Journal& journal;
    PinVariables variables;
    StepOutput output{*this, OutputPin};
    std::int32_t scribbleTarget = 0;

  private:
    void routine(std::int32_t offset, std::uint32_t count);
    void alternateRoutine(std::int32_t offset, std::uint32_t count);
    void firstCall();
    void secondCall();
};

// A TestModule attached to a FakeHost, driven through the record's two entries as a host does.
// The module is not opened: tests that need the pin array call open().
class TestRig {
  public:
    explicit TestRig(std::intptr_t hostSampleClock = 100, std::intptr_t hostPinCount = 0);
    TestRig(const TestRig&) = delete;
    TestRig& operator=(const TestRig&) = delete;

    std::int32_t request(std::int32_t code, std::int32_t index = 0, std::int32_t value = 0,
                         void* pointer = nullptr, float opt = 0.0f);
    void open();
    void queue(const HostEvent& event);
    void queueHook(std::uint32_t time, std::int32_t value1, std::int32_t value2 = 0);
    void queuePinValue(std::uint32_t time, std::uint32_t pin, std::int32_t status,
                       std::int32_t value);
    void process(std::int32_t bufferOffset, std::uint32_t sampleCount);
    bool queueEmpty();
    Pin& pin(std::int32_t index);

    const Entries& entries() const { return journal.entries; }

    FakeHost host;
    Journal journal;
    TestModule module;
    HostRecord* record;
};

} // namespace tactorium::testing
