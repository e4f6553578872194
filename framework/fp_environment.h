/* The floating-point environment the module computes in, kept apart from the host's.
 *
 * A host calls with control words of its own choosing: exceptions unmasked, flush-to-zero,
 * denormals-are-zero, another rounding mode, x87 at a shorter precision. The module's results
 * are defined in one environment only, every exception masked and round to nearest with no
 * flushing, so every entry from the host saves the caller's words, sets the module's and
 * restores the caller's before it returns; every call back into the host runs in the host's
 * words again, as its own code left them. Whatever the module's arithmetic raises stays
 * out of the host's status flags.
 *
 * SSE only: the module computes in SSE2 in every x86 build and has no x87 instruction of its own
 * (scripts/check-x87 disassembles the 32-bit plug-in files for one), so the x87 control and
 * status words are the host's throughout and are never read or set. Plain C, so that the
 * exported entry, which is C, uses it too. */
#ifndef TACTORIUM_FRAMEWORK_FP_ENVIRONMENT_H
#define TACTORIUM_FRAMEWORK_FP_ENVIRONMENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The control word of one side: SSE's MXCSR whole, its status flags too. */
typedef struct FpControl {
    uint32_t sse;
} FpControl;

/* The module's: every exception masked, round to nearest, no flush-to-zero and no
 * denormals-are-zero, status flags clear. */
static const FpControl fpModuleControl = {0x1F80u};

static inline void fpSaveControl(FpControl* into) {
    __asm__ volatile("stmxcsr %0" : "=m"(into->sse));
}

/* A barrier for the compiler too: no memory access moves across it. */
static inline void fpLoadControl(const FpControl* from) {
    __asm__ volatile("ldmxcsr %0" : : "m"(from->sse) : "memory");
}

/* The host's word back, its status flags as the host left them. */
static inline void fpLoadHostControl(const FpControl* host) {
    fpLoadControl(host);
}

/* Position-independent i686 code reaches a constant through a register that only a call
 * sets up; storing the word where it is loaded takes fewer instructions. */
static inline void fpLoadModuleControl(void) {
#if defined(__i386__) && defined(__PIC__)
    const uint32_t sse = fpModuleControl.sse;
    __asm__ volatile("ldmxcsr %0" : : "m"(sse) : "memory");
#else
    fpLoadControl(&fpModuleControl);
#endif
}

/* At an entry from the host: the caller's words into `host`, then the module's. */
static inline void fpEnterModule(FpControl* host) {
    fpSaveControl(host);
    fpLoadModuleControl();
}

#ifdef __cplusplus
}

namespace tactorium {

// The module's environment for the scope's life; the caller's words are kept in `host`, where
// the calls back into the host find them, and set again at its end, on every path.
class ModuleFpScope {
  public:
    explicit ModuleFpScope(FpControl& host) noexcept : hostControl(&host) {
        fpEnterModule(hostControl);
    }
    ModuleFpScope(const ModuleFpScope&) = delete;
    ModuleFpScope& operator=(const ModuleFpScope&) = delete;
    ~ModuleFpScope() { fpLoadHostControl(hostControl); }

    // Before the storage of the caller's words goes (the instance that holds it is destroyed):
    // the scope keeps them itself from here on.
    void keepHostControl() noexcept {
        kept = *hostControl;
        hostControl = &kept;
    }

  private:
    FpControl* hostControl;
    FpControl kept;
};

// The host's environment for the scope's life, around a call into the host's code: `host`'s
// words are set, and at the end read back (as the host's code left them) and the module's set
// again.
class HostFpScope {
  public:
    explicit HostFpScope(FpControl& host) noexcept : hostControl(host) {
        fpLoadHostControl(&hostControl);
    }
    HostFpScope(const HostFpScope&) = delete;
    HostFpScope& operator=(const HostFpScope&) = delete;
    ~HostFpScope() {
        fpSaveControl(&hostControl);
        fpLoadModuleControl();
    }

  private:
    FpControl& hostControl;
};

} // namespace tactorium
#endif

#endif
