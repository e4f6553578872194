// The floating-point control words of the x86 processor: the SSE unit's MXCSR (its control
// bits, not the flags that record what happened) and the x87 control word. A host owns them: a
// plug-in that leaves them changed after one of its entries, or calls back into the host with
// them changed, moves the host's own rounding, flushing and exceptions.
#pragma once

#include <cstdint>
#include <string>

namespace tactorium::minihost {

struct ControlWords {
    std::uint32_t sse = 0;
    std::uint16_t x87 = 0;

    // The words as the processor holds them now; zero where there are none to read.
    static ControlWords current() noexcept;
    // Sets them again, flags as they are now.
    void restore() const noexcept;

    bool operator==(const ControlWords&) const = default;
};

// "MXCSR 0x1F80 became 0x9F80, x87 0x037F stayed": what a change did, for one line.
std::string changeText(const ControlWords& before, const ControlWords& after);

} // namespace tactorium::minihost
