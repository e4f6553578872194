// A host's floating-point control words, read and set by the host's own code, and the
// settings real hosts run with.
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace tactorium::testing {

struct ControlWords {
    std::uint32_t sse;
    std::uint16_t x87;
    bool operator==(const ControlWords&) const = default;
};

// An x87 instruction of the host's own first: an x87 exception left pending under a control
// word that unmasks it traps here, as at the host's next x87 instruction.
inline ControlWords currentControlWords() {
    asm volatile("fwait");
    ControlWords words{_mm_getcsr(), 0};
    asm volatile("fnstcw %0" : "=m"(words.x87));
    return words;
}

inline void applyControlWords(const ControlWords& words) {
    // No x87 flag of earlier code may be pending under a control word that unmasks it.
    asm volatile("fnclex");
    _mm_setcsr(words.sse);
    asm volatile("fldcw %0" : : "m"(words.x87));
}

inline std::string describe(const ControlWords& words) {
    char text[48];
    std::snprintf(text, sizeof text, "MXCSR 0x%04X, x87 0x%04X", static_cast<unsigned>(words.sse),
                  static_cast<unsigned>(words.x87));
    return text;
}

inline constexpr ControlWords defaultControlWords{0x1F80, 0x037F};

struct Environment {
    const char* name;
    ControlWords words;
};

// For the test names' parameters.
inline void PrintTo(const Environment& environment, std::ostream* out) {
    *out << environment.name << " (" << describe(environment.words) << ")";
}

// MXCSR: masks in bits 7 (invalid) to 12 (inexact), rounding in 13-14, flush-to-zero 15,
// denormals-are-zero 6. x87: masks in bits 0-5, precision in 8-9, rounding in 10-11.
inline constexpr Environment hostEnvironments[] = {
    {"Default", defaultControlWords},
    // Invalid operation, division by zero and overflow unmasked, as some Windows toolchains
    // start a program.
    {"ExceptionsUnmasked", {0x1900, 0x0372}},
    {"FlushToZeroAndDenormalsAreZero", {0x9FC0, 0x037F}},
    {"RoundDown", {0x3F80, 0x077F}},
    {"RoundUp", {0x5F80, 0x0B7F}},
    {"RoundTowardZero", {0x7F80, 0x0F7F}},
    {"X87At24Bits", {0x1F80, 0x007F}},
    // A Windows program's own default.
    {"X87At53Bits", {0x1F80, 0x027F}},
};

} // namespace tactorium::testing
