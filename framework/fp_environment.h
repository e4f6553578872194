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
 * Both units on every x86 build: SSE computes everything, and the x87 control word still governs
 * the floats that i686 code returns on the x87 stack and any long double. Plain C, so that
 * the exported entry, which is C, uses it too. */
#ifndef TACTORIUM_FRAMEWORK_FP_ENVIRONMENT_H
#define TACTORIUM_FRAMEWORK_FP_ENVIRONMENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The control words of one side: SSE's MXCSR whole (its status flags too), the x87 control
 * word and the x87 status word, of which only the exception flags are given back. */
typedef struct FpControl {
    uint32_t sse;
    uint16_t x87;
    uint16_t x87Status;
} FpControl;

/* The module's: every exception masked, round to nearest, no flush-to-zero and no
 * denormals-are-zero, status flags clear; x87 with every exception masked, round to nearest and
 * 64-bit precision, as the processor starts and as the builds' own programs run. */
static const FpControl fpModuleControl = {0x1F80u, 0x037Fu, 0};

/* The x87 exception flags. */
#define FP_X87_FLAGS 0x7Fu

static inline void fpSaveControl(FpControl* into) {
    __asm__ volatile("stmxcsr %0" : "=m"(into->sse));
    __asm__ volatile("fnstcw %0" : "=m"(into->x87));
    __asm__ volatile("fnstsw %0" : "=m"(into->x87Status));
}

/* A barrier for the compiler too: no memory access moves across it. */
static inline void fpLoadControl(const FpControl* from) {
    __asm__ volatile("ldmxcsr %0" : : "m"(from->sse) : "memory");
    __asm__ volatile("fldcw %0" : : "m"(from->x87) : "memory");
}

/* The x87 exception flags as `status` has them. Rare: only where the module's code raised one
 * (an x87 load of a signalling NaN does). */
static __attribute__((noinline, cold, unused)) void fpGiveBackX87Flags(uint16_t status) {
    uint32_t environment[7];
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    /* The summary bits follow from the flags and the control word, which masks them all. */
    environment[1] = (environment[1] & ~(FP_X87_FLAGS | 0x8080u)) | (status & FP_X87_FLAGS);
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

/* The host's words back. An x87 flag that the module raised and the host's control word
 * unmasks would trap at the host's next x87 instruction, so the x87 flags go back first. Flags
 * that the host's own code left, which x87 code mostly does, are the host's already. */
static inline void fpLoadHostControl(const FpControl* host) {
    uint16_t status;
    __asm__ volatile("fnstsw %0" : "=a"(status));
    if (((status ^ host->x87Status) & FP_X87_FLAGS) != 0) {
        fpGiveBackX87Flags(host->x87Status);
    }
    fpLoadControl(host);
}

/* Position-independent i686 code reaches a constant through a register that only a call
 * sets up; storing the two words where they are loaded takes fewer instructions. fldcw reads
 * the low half of its 32-bit word. */
static inline void fpLoadModuleControl(void) {
#if defined(__i386__) && defined(__PIC__)
    const uint32_t sse = fpModuleControl.sse;
    const uint32_t x87 = fpModuleControl.x87;
    __asm__ volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(sse), "m"(x87) : "memory");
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
