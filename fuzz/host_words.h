// The fuzz host's floating-point settings. Every call into the instance is made with invalid
// operation, division by zero and overflow unmasked in both units, as hosts built with some
// Windows toolchains run, so that an operation that traps in the host's settings is a finding:
// the module's code, in its own settings, cannot trap. The host's own code, its answers to the
// module's requests included, runs in the default settings.
#pragma once

#include "fuzz/failure.h"
#include "host_kit/entry_calls.h"

#include <cstdint>

namespace tactorium::fuzzing {

// The host's words: MXCSR and the x87 control word, which the module leaves alone.
struct HostWords {
    std::uint32_t sse;
    std::uint16_t x87;
};

inline constexpr HostWords unmaskedHostWords{0x1900u, 0x0372u};
inline constexpr HostWords defaultHostWords{0x1F80u, 0x037Fu};

inline HostWords currentHostWords() {
    HostWords words;
    asm volatile("stmxcsr %0" : "=m"(words.sse));
    asm volatile("fnstcw %0" : "=m"(words.x87));
    return words;
}

inline void setHostWords(const HostWords& words) {
    asm volatile("ldmxcsr %0" : : "m"(words.sse) : "memory");
    asm volatile("fldcw %0" : : "m"(words.x87) : "memory");
}

// A call into the instance in the host's settings, which it must find again when it returns.
template <typename Call> auto inHostSettings(Call call) {
    setHostWords(unmaskedHostWords);
    const auto result = call();
    const HostWords left = currentHostWords();
    setHostWords(defaultHostWords);
    if (left.sse != unmaskedHostWords.sse || left.x87 != unmaskedHostWords.x87) {
        fail("the host's floating-point control words changed by a call into the instance");
    }
    return result;
}

// The host's own code inside a request from the instance, in the default settings; the host's
// settings again at its end.
class HostOwnCode {
  public:
    HostOwnCode() noexcept : entered(currentHostWords()) { setHostWords(defaultHostWords); }
    HostOwnCode(const HostOwnCode&) = delete;
    HostOwnCode& operator=(const HostOwnCode&) = delete;
    ~HostOwnCode() { setHostWords(entered); }

  private:
    HostWords entered;
};

// The instance's two entries in the host's settings. It is made as `main` makes it, in the
// module's own settings.
class HostSettingsCalls : public hostkit::EntryCalls {
  public:
    std::int32_t dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                          std::int32_t value, void* pointer, float opt) noexcept override {
        return inHostSettings(
            [&] { return record->dispatchEntry(record, code, index, value, pointer, opt); });
    }
    void process(HostRecord* record, std::int32_t bufferOffset,
                 std::uint32_t sampleCount) noexcept override {
        inHostSettings([&] {
            record->processEntry(record, bufferOffset, sampleCount);
            return 0;
        });
    }
};

} // namespace tactorium::fuzzing
