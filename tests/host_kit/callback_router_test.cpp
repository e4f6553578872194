// The one way from the host's callback back to a host object.
#include "host_kit/callback_router.h"
#include "host_kit/module_instance.h"
#include "tests/host_kit/hand_made_module.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

// Answers every request with its own tag and counts what it was asked.
class TaggedHandler : public hostkit::RequestHandler {
  public:
    explicit TaggedHandler(std::intptr_t tag) : tag(tag) {}
    // The one operation overridden, and the one that ask requests. The tag is cut to 32 bits on
    // the way out.
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override {
        asked.push_back(record);
        return static_cast<std::uint32_t>(tag);
    }
    std::intptr_t tag;
    // Keeps order and repeats, so comparing it with a one-element list also proves that there was
    // exactly one request.
    std::vector<HostRecord*> asked;
};

// Names no handler: the record's address alone decides who answers. The zero and null arguments
// matter, because a sample clock request with a nonzero index is handed to answerOther instead.
std::intptr_t ask(HostRecord& record) {
    return hostkit::CallbackRouter::callback()(&record, HostRequestGetSampleClock, 0, 0, nullptr,
                                               0.0f);
}

TEST(CallbackRouter, EachRecordReachesItsOwnHandlerUntilDetached) {
    HostRecord first{};
    HostRecord second{};
    TaggedHandler one(1);
    TaggedHandler two(2);
    ASSERT_TRUE(hostkit::CallbackRouter::attach(&first, one));
    ASSERT_TRUE(hostkit::CallbackRouter::attach(&second, two));
    // Asked in the reverse order of attaching, so neither the latest handler nor a simple turn
    // order could give both answers.
    EXPECT_EQ(ask(second), 2);
    EXPECT_EQ(ask(first), 1);
    EXPECT_EQ(one.asked, std::vector<HostRecord*>{&first});
    EXPECT_EQ(two.asked, std::vector<HostRecord*>{&second});

    // The count is shared by the whole program and may already be above zero, so only its growth
    // is compared.
    const long strays = hostkit::CallbackRouter::strayRequests();
    hostkit::CallbackRouter::detach(&first);
    EXPECT_EQ(ask(first), 0);
    EXPECT_EQ(hostkit::CallbackRouter::strayRequests(), strays + 1);
    EXPECT_EQ(ask(second), 2);
    // The handlers are locals, so their routes must be gone before the test returns.
    hostkit::CallbackRouter::detach(&second);
}

TEST(CallbackRouter, AFullTableRefusesAndAFreedSlotServesAgain) {
    // One record more than the table holds, so that the last attach has to fail. The vector gets
    // its full size at once because the router knows records by address, and growth would move
    // them.
    std::vector<HostRecord> records(hostkit::CallbackRouter::capacity + 1);
    TaggedHandler handler(7);
    std::size_t attached = 0;
    // The size check keeps the index in range even if the router never refuses; attached would
    // then end at capacity + 1 and fail the next expectation.
    while (attached < records.size() &&
           hostkit::CallbackRouter::attach(&records[attached], handler)) {
        ++attached;
    }
    // Holds only if the table was empty at the start, so every test has to detach what it
    // attached.
    EXPECT_EQ(attached, hostkit::CallbackRouter::capacity);
    EXPECT_EQ(ask(records.back()), 0);
    hostkit::CallbackRouter::detach(&records[3]);
    ASSERT_TRUE(hostkit::CallbackRouter::attach(&records.back(), handler));
    EXPECT_EQ(ask(records.back()), 7);
    // Also reaches records[3], which has no route any more, so detach has to accept such a record.
    // Afterwards the table is empty for the tests that follow.
    for (HostRecord& record : records) {
        hostkit::CallbackRouter::detach(&record);
    }
}

// Tells which operation a request reached and with what, and answers each with a value of its
// own.
class NamingHandler : public hostkit::RequestHandler {
  public:
    void outputChanged(HostRecord*, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override {
        heard = "output pin " + std::to_string(pin) + " status " + std::to_string(status) + " at " +
                std::to_string(time);
    }
    std::uint32_t answerSampleClock(HostRecord*) noexcept override {
        heard = "sample clock";
        // The top bit is set to catch sign extension: with a 64-bit intptr_t the caller must see
        // 4294967280, not -16.
        return 0xFFFFFFF0u;
    }
    std::intptr_t answerPinCount(HostRecord*) noexcept override {
        heard = "pin count";
        return 9;
    }
    const TimeInfo* answerTimeInfo(HostRecord*) noexcept override {
        heard = "time info";
        return &timeInfo;
    }
    std::intptr_t answerOther(HostRecord*, std::int32_t code, std::int32_t index,
                              std::int32_t value, void* pointer, float opt) noexcept override {
        // The pointer is reduced to a word because its address differs from run to run.
        // std::to_string writes six decimals, so an opt of 0.5 reads 0.500000.
        heard = "other " + std::to_string(code) + " " + std::to_string(index) + " " +
                std::to_string(value) + " " + (pointer != nullptr ? "pointer" : "null") + " " +
                std::to_string(opt);
        // No other operation answers -5, so this value alone shows that a request was passed on
        // uninterpreted.
        return -5;
    }
    std::string heard;
    TimeInfo timeInfo{};
};

// A handler that overrides nothing.
class SilentHandler : public hostkit::RequestHandler {};

TEST(CallbackRouter, ReadsEachRequestAsItsCodeSaysAndHandsTheRestOnAsItCame) {
    int target = 0;
    void* const somewhere = &target;
    // The sample time is the pointer's own value and is never dereferenced: 0x12345678 is the
    // 305419896 in the expected text. A null pointer therefore means time 0, not a missing
    // argument.
    void* const time = reinterpret_cast<void*>(std::uintptr_t{0x12345678u});
    NamingHandler handler;
    const auto timeAnswer = reinterpret_cast<std::intptr_t>(&handler.timeInfo);
    // Each row holds a request, the text NamingHandler should note and the answer the callback
    // should return. SetOutputStatus expects 0 because outputChanged returns nothing. An opt of
    // -0.0 compares equal to zero and still counts as a sample clock request, while 0.5 sends an
    // output change to answerOther.
    const struct {
        std::int32_t code;
        std::int32_t index;
        std::int32_t value;
        void* pointer;
        float opt;
        const char* heard;
        std::intptr_t answer;
    } cases[] = {
        {HostRequestSetOutputStatus, 2, 1, time, 0.0f, "output pin 2 status 1 at 305419896", 0},
        {HostRequestSetOutputStatus, 0, 1, nullptr, 0.0f, "output pin 0 status 1 at 0", 0},
        {HostRequestGetSampleClock, 0, 0, nullptr, 0.0f, "sample clock",
         static_cast<std::intptr_t>(0xFFFFFFF0u)},
        {HostRequestGetPinCount, 0, 0, nullptr, 0.0f, "pin count", 9},
        {HostRequestGetTimeInfo, 0, TIME_INFO_REQUEST_MASK, nullptr, 0.0f, "time info", timeAnswer},
        // Arguments its code does not carry: the request is not the service's.
        {HostRequestGetSampleClock, 1, 0, nullptr, 0.0f, "other 3 1 0 null 0.000000", -5},
        {HostRequestGetPinCount, 0, 0, somewhere, 0.0f, "other 14 0 0 pointer 0.000000", -5},
        {HostRequestGetTimeInfo, 0, 0, nullptr, 0.0f, "other 9 0 0 null 0.000000", -5},
        {HostRequestGetTimeInfo, 0, TIME_INFO_REQUEST_MASK, somewhere, 0.0f,
         "other 9 0 1536 pointer 0.000000", -5},
        {HostRequestSetOutputStatus, 2, 1, time, 0.5f, "other 0 2 1 pointer 0.500000", -5},
        {HostRequestGetSampleClock, 0, 0, nullptr, -0.0f, "sample clock",
         static_cast<std::intptr_t>(0xFFFFFFF0u)},
        // Codes no operation stands for.
        {HostRequestQueryPinFlag, 3, 0, nullptr, 0.0f, "other 1 3 0 null 0.000000", -5},
        {HostRequestGetBufferClock, 4, 0, nullptr, 0.0f, "other 8 4 0 null 0.000000", -5},
        {42, -1, 7, somewhere, 0.25f, "other 42 -1 7 pointer 0.250000", -5},
    };
    HostRecord record{};
    ASSERT_TRUE(hostkit::CallbackRouter::attach(&record, handler));
    for (const auto& request : cases) {
        SCOPED_TRACE(request.heard);
        // Without this, a request that reached no operation could pass on the text left by the row
        // before.
        handler.heard.clear();
        EXPECT_EQ(hostkit::CallbackRouter::callback()(&record, request.code, request.index,
                                                      request.value, request.pointer, request.opt),
                  request.answer);
        EXPECT_EQ(handler.heard, request.heard);
    }
    hostkit::CallbackRouter::detach(&record);

    SilentHandler silent;
    ASSERT_TRUE(hostkit::CallbackRouter::attach(&record, silent));
    // The same requests against the base class: its defaults must answer 0 to all of them,
    // recognised or not. The heard text serves only as a label here.
    for (const auto& request : cases) {
        SCOPED_TRACE(request.heard);
        EXPECT_EQ(hostkit::CallbackRouter::callback()(&record, request.code, request.index,
                                                      request.value, request.pointer, request.opt),
                  0);
    }
    hostkit::CallbackRouter::detach(&record);
}

// A module that asks the host for its sample clock at Open and nothing else, written on the
// plain boundary as any module could be.
struct AskingModule : HandMadeModule<AskingModule> {
    // The host writes the buffer's address here, through the pointer given out in the pin
    // properties.
    float* outputSlot = nullptr;
    std::uint32_t clock = 0;

    static std::int32_t TCT_CDECL dispatch(HostRecord* record, std::int32_t code,
                                           std::int32_t index, std::int32_t, void* pointer, float) {
        AskingModule& module = of(record);
        switch (code) {
        case ModuleOpcodeOpen:
            // The request is made while Open is still being dispatched, so the record must have
            // its route before the host sends Open.
            module.clock = static_cast<std::uint32_t>(
                module.host(record, HostRequestGetSampleClock, 0, 0, nullptr, 0.0f));
            return 0;
        case ModuleOpcodeClose:
            // The module deletes itself, so neither it nor its fields may be used once Close has
            // returned.
            delete &module;
            return 1;
        case ModuleOpcodeGetPinProperties:
            // Pin 0 is the only pin; the answer 0 says that an index has no description.
            if (index != 0) {
                return 0;
            }
            // Hands out the address of the slot, not its content, so that a buffer can be
            // connected later without another call into the module.
            static_cast<PinProperties*>(pointer)->variable = &module.outputSlot;
            static_cast<PinProperties*>(pointer)->direction = PinDirectionOutput;
            static_cast<PinProperties*>(pointer)->dataType = PinDataTypeAudioStream;
            return 1;
        default:
            return 0;
        }
    }
    static void TCT_CDECL process(HostRecord*, std::int32_t, std::uint32_t) {}
};

TEST(ModuleInstance, IsRoutedToItsHandlerFromCreationToClose) {
    TaggedHandler handler(4321);
    std::array<float, 8> buffer{};
    // Declared outside the block so that the address can still be compared after the instance has
    // ended; it is not dereferenced there.
    HostRecord* record = nullptr;
    {
        hostkit::ModuleInstance instance(&AskingModule::create, &handler);
        ASSERT_TRUE(instance.created());
        record = instance.getRecord();
        instance.bringUp(48000.0f, 64);
        // Still 0 if Open had been sent before the record was routed, or not at all.
        EXPECT_EQ(AskingModule::of(record).clock, 4321u);
        ASSERT_EQ(instance.getOutputCount(), 1u);
        EXPECT_EQ(instance.outputPin(0), 0);
        instance.connectOutput(0, buffer.data());
        EXPECT_EQ(AskingModule::of(record).outputSlot, buffer.data());
        EXPECT_EQ(instance.close(), 1);
    }
    // One entry means that Open's request was the only one to arrive, with none added by
    // connecting or closing.
    EXPECT_EQ(handler.asked, std::vector<HostRecord*>{record});
    const long strays = hostkit::CallbackRouter::strayRequests();
    // A record that was never attached gets the same treatment as a detached one: the answer 0 and
    // one more stray.
    HostRecord stale{};
    EXPECT_EQ(ask(stale), 0);
    EXPECT_EQ(hostkit::CallbackRouter::strayRequests(), strays + 1);
}

} // namespace
} // namespace tactorium::testing
