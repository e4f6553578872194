// libFuzzer target: the input is a program for a host that drives one clock instance, created
// through createModuleInstance (the function that the exported `main` forwards to), with a
// host on the host kit that checks every request the instance makes and every buffer it
// writes.
//
// Program format. All numbers are little-endian; past the end of the input every value reads
// as 0, so a cut-off program still runs. The first byte chooses the first instance: bit 0 set
// creates it without a callback. The host then asks for the pin descriptions from index 0 on,
// as a host does, and learns the output slots. Then, until the input ends, steps, each a kind
// byte (taken modulo 5) and its fields:
//
//   0 request      code:i32 index:i32 value:i32 opt:f32 pointer:u8
//                  dispatchEntry with these arguments, every code allowed (unknown, negative).
//                  pointer bit 0 set: a host record of 64 bytes, else null. After Close (code 1)
//                  one more byte chooses the next instance as the first byte did.
//   1 event        when:u8 time:u32 type:i32 value1:i32 value2:i32 extra:u32
//                  QueueEvent with this HostEvent. when (modulo 3): 0 the time as it stands;
//                  1 the host's clock plus time modulo 8192; 2 the clock minus time modulo 8192.
//                  The host then overwrites its event record, as it may.
//   2 process      offset:i32 count:u32 unbound:u8
//                  processEntry with this buffer offset and sample count. A count of 2^31 or
//                  more is a block no 32-bit host can hold: it stays only while the queue is
//                  empty, with no buffer positions behind it, and otherwise is taken modulo
//                  4097, as is every other count. The offset is lowered where the block's last
//                  position would not fit a signed 32-bit number. Output pin i's slot gets null
//                  where bit i of unbound is set, else a buffer placed so that the block's
//                  positions land in a guarded block.
//   3 time answer  mode:u8 tempo:f64 position:f64 flags:u32
//                  What GetTimeInfo answers from now on. mode bits 0-1: 0 null, 1 always the
//                  record, 2 null and the record in turn, 3 the record once and then null.
//                  Bit 2: the position moves on from here with the host's clock at the tempo
//                  and the last sample rate sent.
//   4 answers      clock:u32 pinCount:i64
//                  What GetSampleClock and GetPinCount answer from now on.
//
// Checked on every step: no write outside the block asked for (guard words around every output
// block and host record), no NaN or infinite sample in a block, every announcement inside the
// current block's sample times, in order, for an output pin, with status OneOff; no request
// outside those the clock sends, none with a foreign record; answers of 0 or 1 as the request
// codes say; the time information and event records left as the host wrote them. At the end
// the instance is closed; LeakSanitizer reports whatever it left behind. Every call into the
// instance is made with the floating-point exceptions that hosts unmask unmasked, and must
// leave the host's control words as they were (fuzz/host_words.h).
#include "framework/module_factory.h"
#include "fuzz/failure.h"
#include "fuzz/fuzz_host.h"
#include "fuzz/host_words.h"
#include "fuzz/program_reader.h"
#include "host/host_event.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host_kit/callback_router.h"
#include "host_kit/guarded_buffer.h"
#include "host_kit/module_instance.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace tactorium::fuzzing {

namespace {

enum class StepKind : std::uint8_t {
    Request = 0,
    Event = 1,
    Process = 2,
    TimeAnswer = 3,
    HostAnswers = 4,
};
constexpr std::uint8_t stepKinds = 5;

enum class EventTiming : std::uint8_t {
    Absolute = 0,
    AfterClock = 1,
    BeforeClock = 2,
};
constexpr std::uint8_t eventTimings = 3;
constexpr std::uint32_t eventSpread = 8192;

constexpr std::uint32_t maxBlockLength = 4096;
constexpr std::uint8_t withoutCallbackBit = 0x1;
constexpr std::uint8_t requestRecordBit = 0x1;
constexpr std::uint8_t timeModeBits = 0x3;
constexpr std::uint8_t followsClockBit = 0x4;

// The record a request's pointer argument points at: larger than any record the module fills,
// so that a write past the one it may fill shows.
constexpr std::size_t requestRecordBytes = 64;
constexpr std::uint8_t requestRecordByte = 0x5A;
using RequestRecord = std::array<std::uint8_t, requestRecordBytes>;

// Output blocks: each position starts out holding a finite marker, each guard word a NaN
// pattern that the module never writes.
constexpr std::uint32_t guardBits = 0x7FA5A5A5u;
constexpr std::uint32_t markerBits = 0xC5F30800u; // -7777.0f

// Fails when a guard word has changed, or when a position holds a NaN or an infinity.
void check(const hostkit::GuardedBuffer& block) {
    for (std::size_t word = 0; word < block.words(); ++word) {
        if (block.isGuardWord(word)) {
            if (block.wordBits(word) != block.getGuardBits()) {
                fail(block.positionOf(word) < 0 ? "write before the block"
                                                : "write after the block");
            }
        }
    }
    for (std::size_t position = 0; position < block.getLength(); ++position) {
        if (!std::isfinite(block.valueAt(position))) {
            fail("NaN or infinite sample in the block");
        }
    }
}

// How many bytes of the host's record a request may write, given its answer.
std::size_t writableBytes(std::uint32_t code, std::int32_t answer) {
    if (answer == 0) {
        return 0;
    }
    switch (code) {
    case ModuleOpcodeGetPinProperties:
        return sizeof(PinProperties);
    case ModuleOpcodeGetModuleProperties:
        return sizeof(ModuleProperties);
    default:
        return 0;
    }
}

bool answerAllowed(std::uint32_t code, std::int32_t answer) {
    switch (code) {
    case ModuleOpcodeRequest4:
    case ModuleOpcodeRequest5:
    case ModuleOpcodeGetPinProperties:
    case ModuleOpcodeGetModuleProperties:
    case ModuleOpcodeQueryQueueEmpty:
        return answer == 0 || answer == 1;
    default:
        return answer == 0;
    }
}

class HostProgram {
  public:
    HostProgram(const std::uint8_t* data, std::size_t size)
        : program(data, size), requestRecord(std::make_unique<RequestRecord>()),
          hostEvent(std::make_unique<HostEvent>()) {}

    void run() {
        if (!create(program.byte())) {
            return;
        }
        while (!program.atEnd() && instance) {
            switch (static_cast<StepKind>(program.byte() % stepKinds)) {
            case StepKind::Request:
                request();
                break;
            case StepKind::Event:
                event();
                break;
            case StepKind::Process:
                process();
                break;
            case StepKind::TimeAnswer:
                timeAnswer();
                break;
            case StepKind::HostAnswers:
                hostAnswers();
                break;
            }
            checkNoStrayRequest();
        }
        if (instance) {
            close();
        }
        checkNoStrayRequest();
    }

  private:
    // The router answers a request with a record that no live instance owns, and counts it.
    void checkNoStrayRequest() const {
        if (hostkit::CallbackRouter::strayRequests() != straysBefore) {
            fail("a request with a record that no live instance owns");
        }
    }

    bool create(std::uint8_t choice) {
        const bool withCallback = (choice & withoutCallbackBit) == 0;
        host.begin(withCallback);
        instance.emplace(&createModuleInstance, withCallback ? &host : nullptr, &calls);
        if (!instance->created()) {
            instance.reset();
            return false;
        }
        host.setRecord(instance->getRecord());
        learnOutputs();
        return true;
    }

    void learnOutputs() {
        instance->learnOutputs();
        std::vector<std::int32_t> outputPins;
        for (std::size_t output = 0; output < instance->getOutputCount(); ++output) {
            outputPins.push_back(instance->outputPin(output));
        }
        host.setOutputPins(std::move(outputPins));
    }

    void close() {
        if (instance->close() != 1) {
            fail("Close did not answer 1");
        }
        instance.reset();
    }

    void request() {
        const std::int32_t code = program.signedWord();
        const std::int32_t index = program.signedWord();
        const std::int32_t value = program.signedWord();
        const float opt = program.floatBits();
        const bool withRecord = (program.byte() & requestRecordBit) != 0;
        const auto opcode = static_cast<std::uint32_t>(code);

        if (opcode == ModuleOpcodeClose) {
            close();
            create(program.byte());
            return;
        }

        requestRecord->fill(requestRecordByte);
        const bool realigns = opcode == ModuleOpcodeOpen || opcode == ModuleOpcodeResume;
        if (realigns) {
            host.beginRealign();
        }
        const std::int32_t answer = instance->dispatch(
            code, index, value, withRecord ? requestRecord->data() : nullptr, opt);
        if (realigns) {
            host.endRealign();
        }
        if (opcode == ModuleOpcodeSetSampleRate) {
            host.setSampleRate(opt);
        }
        if (!answerAllowed(opcode, answer)) {
            fail("an answer that the request cannot give");
        }
        for (std::size_t i = writableBytes(opcode, answer); i < requestRecordBytes; ++i) {
            if ((*requestRecord)[i] != requestRecordByte) {
                fail("a write into the host's record beyond what the request fills");
            }
        }
    }

    void event() {
        const auto timing = static_cast<EventTiming>(program.byte() % eventTimings);
        std::uint32_t time = program.word();
        switch (timing) {
        case EventTiming::Absolute:
            break;
        case EventTiming::AfterClock:
            time = host.getClock() + time % eventSpread;
            break;
        case EventTiming::BeforeClock:
            time = host.getClock() - time % eventSpread;
            break;
        }
        hostEvent->time = time;
        hostEvent->type = program.signedWord();
        hostEvent->value1 = program.signedWord();
        hostEvent->value2 = program.signedWord();
        hostEvent->extra = program.word();
        const HostEvent sent = *hostEvent;

        if (instance->dispatch(ModuleOpcodeQueueEvent, 0, 0, hostEvent.get(), 0.0f) != 0) {
            fail("QueueEvent did not answer 0");
        }
        if (std::memcmp(&sent, hostEvent.get(), sizeof sent) != 0) {
            fail("the module wrote into the host's event record");
        }
        // The host reuses its record at once.
        hostEvent->time = ~sent.time;
        hostEvent->type = ~sent.type;
        hostEvent->value1 = ~sent.value1;
        hostEvent->value2 = ~sent.value2;
        hostEvent->extra = ~sent.extra;
    }

    void process() {
        std::int32_t offset = program.signedWord();
        std::uint32_t count = program.word();
        const std::uint8_t unbound = program.byte();

        std::uint32_t positions = count;
        if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) &&
            instance->dispatch(ModuleOpcodeQueryQueueEmpty, 0, 0, nullptr, 0.0f) == 1) {
            positions = 0;
        } else {
            count %= maxBlockLength + 1;
            positions = count;
        }
        const std::int64_t lastOffset =
            std::int64_t{std::numeric_limits<std::int32_t>::max()} - positions + 1;
        if (positions > 0 && offset > lastOffset) {
            offset = static_cast<std::int32_t>(lastOffset);
        }

        std::vector<hostkit::GuardedBuffer> blocks;
        blocks.reserve(instance->getOutputCount());
        for (std::size_t i = 0; i < instance->getOutputCount(); ++i) {
            blocks.emplace_back(positions, markerBits, guardBits);
            const bool bound = i >= 8 || (unbound & (1u << i)) == 0;
            instance->connectOutput(i, bound ? blocks.back().bufferFor(offset) : nullptr);
        }

        host.beginBlock(count, offset);
        instance->process(offset, count);
        host.endBlock();
        for (const hostkit::GuardedBuffer& block : blocks) {
            check(block);
        }
        // The blocks go now, and the slots keep their dead addresses: a write outside
        // process is a use after free.
    }

    void timeAnswer() {
        TimeAnswer answer;
        const std::uint8_t mode = program.byte();
        answer.mode = static_cast<TimeAnswerMode>(mode & timeModeBits);
        answer.followsClock = (mode & followsClockBit) != 0;
        answer.tempo = program.doubleBits();
        answer.beatPosition = program.doubleBits();
        answer.flags = program.word();
        answer.anchorClock = host.getClock();
        host.setTimeAnswer(answer);
    }

    void hostAnswers() {
        host.setClockAnswer(program.word());
        host.setPinCountAnswer(static_cast<std::int64_t>(program.doubleWord()));
    }

    ProgramReader program;
    FuzzHost host;
    HostSettingsCalls calls;
    std::optional<hostkit::ModuleInstance> instance;
    long straysBefore = hostkit::CallbackRouter::strayRequests();
    std::unique_ptr<RequestRecord> requestRecord;
    std::unique_ptr<HostEvent> hostEvent;
};

} // namespace

} // namespace tactorium::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tactorium::fuzzing::HostProgram(data, size).run();
    return 0;
}
