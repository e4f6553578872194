// A 32-bit Windows host may call with its stack aligned to 4 bytes only, where this compiler's
// code assumes 16 at every call. Every entry of the plug-in file, called with the stack 4, 8 or
// 12 bytes off, must give the session it gives on an aligned stack.
#include "tests/plugin/plugin_session.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tactorium::testing {
namespace {

// callMisaligned(function, words, wordCount, misalignment) calls `function` with `wordCount`
// 32-bit cdecl arguments from `words`, the stack pointer at the call being `misalignment`
// bytes above a multiple of 16, and answers what the function leaves in eax. Its body reads
// the four arguments from the stack itself.
extern "C" __attribute__((naked)) std::uint32_t callMisaligned(const void*, const std::uint32_t*,
                                                               std::uint32_t, std::uint32_t) {
    asm("pushl %ebp\n\t"
        "movl %esp, %ebp\n\t"
        "pushl %esi\n\t"
        "pushl %edi\n\t"
        "movl 16(%ebp), %ecx\n\t"
        "leal 0(,%ecx,4), %eax\n\t"
        "movl %esp, %edx\n\t"
        "subl %eax, %edx\n\t"
        "andl $-16, %edx\n\t"
        "subl $16, %edx\n\t"
        "addl 20(%ebp), %edx\n\t"
        "movl %edx, %esp\n\t"
        "movl 12(%ebp), %esi\n\t"
        "movl %esp, %edi\n\t"
        "cld\n\t"
        "rep movsl\n\t"
        "call *8(%ebp)\n\t"
        "leal -8(%ebp), %esp\n\t"
        "popl %edi\n\t"
        "popl %esi\n\t"
        "popl %ebp\n\t"
        "ret");
}

// Answers the stack pointer as it was at the call.
extern "C" __attribute__((naked)) std::uint32_t stackAtCall() {
    asm("leal 4(%esp), %eax\n\t"
        "ret");
}

std::uint32_t word(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

class MisalignedCalls : public hostkit::EntryCalls {
  public:
    explicit MisalignedCalls(std::uint32_t misalignment) : misalignment(misalignment) {}

    HostRecord* create(PluginEntry entry, HostCallback callback) noexcept override {
        const std::uint32_t words[] = {word(reinterpret_cast<const void*>(callback))};
        return reinterpret_cast<HostRecord*>(static_cast<std::uintptr_t>(
            call(reinterpret_cast<const void*>(entry), words, std::size(words))));
    }
    std::int32_t dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                          std::int32_t value, void* pointer, float opt) noexcept override {
        std::uint32_t optBits = 0;
        std::memcpy(&optBits, &opt, sizeof optBits);
        const std::uint32_t words[] = {word(record),
                                       static_cast<std::uint32_t>(code),
                                       static_cast<std::uint32_t>(index),
                                       static_cast<std::uint32_t>(value),
                                       word(pointer),
                                       optBits};
        return static_cast<std::int32_t>(
            call(reinterpret_cast<const void*>(record->dispatchEntry), words, std::size(words)));
    }
    void process(HostRecord* record, std::int32_t bufferOffset,
                 std::uint32_t samples) noexcept override {
        const std::uint32_t words[] = {word(record), static_cast<std::uint32_t>(bufferOffset),
                                       samples};
        call(reinterpret_cast<const void*>(record->processEntry), words, std::size(words));
    }

  private:
    std::uint32_t call(const void* function, const std::uint32_t* words, std::size_t count) {
        return callMisaligned(function, words, static_cast<std::uint32_t>(count), misalignment);
    }
    std::uint32_t misalignment;
};

SessionRecord runSession(PluginEntry entry, std::uint32_t seed, hostkit::EntryCalls& calls) {
    PluginSession session(entry, seed, &calls);
    session.run(200);
    session.describe();
    session.close();
    return session.getRecord();
}

TEST(MisalignedStack, EveryEntryGivesTheSameSessionAtEveryStackAlignment) {
    hostkit::PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    constexpr std::uint32_t misalignments[] = {4, 8, 12};
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        MisalignedCalls aligned(0);
        const SessionRecord reference = runSession(library.getEntry(), seed, aligned);
        ASSERT_NE(reference.samples, 0u);
        for (std::uint32_t misalignment : misalignments) {
            MisalignedCalls misaligned(misalignment);
            EXPECT_TRUE(runSession(library.getEntry(), seed, misaligned) == reference)
                << "seed " << seed << ", stack " << misalignment << " bytes off";
        }
    }
}

TEST(MisalignedStack, TheCallsReallyAreOffByWhatTheySay) {
    for (std::uint32_t misalignment : {0u, 4u, 8u, 12u}) {
        EXPECT_EQ(
            callMisaligned(reinterpret_cast<const void*>(&stackAtCall), nullptr, 0, misalignment) %
                16,
            misalignment);
    }
}

} // namespace
} // namespace tactorium::testing
