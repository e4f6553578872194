/*
 * Reads and sets the SSE and x87 control words with inline assembly, and puts the difference
 * between two readings into words. A reading drops the status flags of the MXCSR, so two readings
 * differ only when a control setting does. On processors other than x86, restoring does nothing.
 */
#include "tools/minihost/host/control_words.h"

#include <cstdio>

namespace tactorium::minihost {

namespace {

// The flags of the MXCSR, which record what happened, not how to compute.
constexpr std::uint32_t sseFlags = 0x3F;

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

} // namespace

ControlWords ControlWords::current() noexcept {
    ControlWords words;
#if defined(__i386__) || defined(__x86_64__)
    std::uint32_t sse = 0;
    std::uint16_t x87 = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(sse));
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    // Clears the low six bits: 0x1FA1 is kept as 0x1F80.
    words.sse = sse & ~sseFlags;
    words.x87 = x87;
#endif
    return words;
}

void ControlWords::restore() const noexcept {
#if defined(__i386__) || defined(__x86_64__)
    std::uint32_t now = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(now));
    // Joins the flags of this moment to the saved control bits, so that exceptions raised since
    // the reading stay recorded.
    std::uint32_t sseWord = (now & sseFlags) | sse;
    std::uint16_t x87Word = x87;
    __asm__ volatile("ldmxcsr %0" : : "m"(sseWord) : "memory");
    __asm__ volatile("fldcw %0" : : "m"(x87Word) : "memory");
#endif
}

std::string changeText(const ControlWords& before, const ControlWords& after) {
    const auto part = [](const char* name, unsigned from, unsigned to, int digits) {
        return std::string(name) + " " + hex(from, digits) +
               (from == to ? " stayed" : " became " + hex(to, digits));
    };
    return part("MXCSR", before.sse, after.sse, 4) + ", " + part("x87", before.x87, after.x87, 4);
}

} // namespace tactorium::minihost
