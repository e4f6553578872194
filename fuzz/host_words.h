// The fuzz host's floating-point settings. Every call into the instance is made with invalid
// operation, division by zero and overflow unmasked in both units, as hosts built with some
// Windows toolchains run, so that an operation that traps in the host's settings is a finding:
// the module's code, in its own settings, cannot trap. The host's own code, its answers to the
// module's requests included, runs in the default settings.
#pragma once

#include "fuzz/failure.h"
#include "host_kit/entry_calls.h"

#include "framework/fp_environment.h"

namespace tactorium::fuzzing {

inline constexpr FpControl unmaskedHostControl{0x1900u, 0x0372u, 0};
inline constexpr FpControl defaultHostControl{0x1F80u, 0x037Fu, 0};

// A call into the instance in the host's settings, which it must find again when it returns.
template <typename Call> auto inHostSettings(Call call) {
    fpLoadControl(&unmaskedHostControl);
    const auto result = call();
    FpControl left;
    fpSaveControl(&left);
    fpLoadHostControl(&defaultHostControl);
    if (left.sse != unmaskedHostControl.sse || left.x87 != unmaskedHostControl.x87) {
        fail("the host's floating-point control words changed by a call into the instance");
    }
    return result;
}

// The host's own code inside a request from the instance, in the default settings; the host's
// settings again at its end.
class HostOwnCode {
  public:
    HostOwnCode() noexcept {
        fpSaveControl(&entered);
        fpLoadControl(&defaultHostControl);
    }
    HostOwnCode(const HostOwnCode&) = delete;
    HostOwnCode& operator=(const HostOwnCode&) = delete;
    ~HostOwnCode() { fpLoadHostControl(&entered); }

  private:
    FpControl entered;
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
