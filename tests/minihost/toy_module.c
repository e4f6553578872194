/* A deliberately broken module for minihost's own tests. It writes a steady level, announced
 * once, into every sample of every block, and then breaks one rule, chosen when it is built:
 *   TOY_WRITES_PAST_BLOCK   writes one sample past the end of each block;
 *   TOY_EMITS_NAN           writes NaN into its first output;
 *   TOY_ANNOUNCES_OUTSIDE   announces a change one sample after the end of each block;
 *   TOY_LEAVES_SAMPLE       leaves the last sample of each block unwritten;
 *   TOY_NULL_MAIN           main answers null;
 *   TOY_NO_MAIN             exports no main at all;
 *   TOY_CRASHES_IN_MAIN     main writes where nothing is mapped;
 *   TOY_CRASHES_IN_PROCESS  the first call of process with samples does the same;
 *   TOY_EXITS_IN_MAIN       main ends the process with status 0;
 *   TOY_EXITS_IN_PROCESS    the first call of process with samples ends it with status 42;
 *   TOY_HANGS_IN_MAIN       main never returns;
 *   TOY_HANGS_IN_PROCESS    the first call of process with samples never returns;
 *   TOY_CRASHES_UNLOADING   the file, unloaded, writes where nothing is mapped;
 *   TOY_EXITS_UNLOADING     the file, unloaded, ends the process with status 0;
 *   TOY_PRINTS              prints to standard output in main, in every block and from a
 *                           thread of its own;
 *   TOY_UNSETTLES           main changes the current folder, sets the umask to 0777 and makes
 *                           the global C++ locale one that groups digits;
 *   TOY_IGNORES_SIGNALS     main ignores SIGTERM, SIGINT and SIGHUP, and gives SIGPIPE its
 *                           default, which ends the process (POSIX); every block announces its
 *                           first output, so that a render's events go on;
 *   TOY_SETS_ROUNDING       main leaves the host rounding toward zero;
 *   TOY_FLUSHES_TO_ZERO     every call of process leaves the host flushing subnormals to zero;
 *   TOY_HOSTILE_TEXTS       its name holds terminal controls, its identifier a newline and a
 *                           line of the battery's own;
 *   TOY_CLOSES_DESCRIPTORS  main closes standard input, output and error. */
#include "tests/minihost/toy_base.h"

#include <fenv.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32) && (defined(TOY_CRASHES_UNLOADING) || defined(TOY_EXITS_UNLOADING) ||          \
                        defined(TOY_PRINTS) || defined(TOY_UNSETTLES))
#include <windows.h>
#endif
#if defined(_WIN32) && defined(TOY_CLOSES_DESCRIPTORS)
#include <io.h>
#endif
#if !defined(_WIN32) &&                                                                            \
    (defined(TOY_PRINTS) || defined(TOY_UNSETTLES) || defined(TOY_CLOSES_DESCRIPTORS))
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(TOY_CRASHES_IN_MAIN) || defined(TOY_CRASHES_IN_PROCESS) ||                             \
    defined(TOY_CRASHES_UNLOADING)
/* An address in the first page, which no process maps: a real fault in every build, and not
 * null, which the undefined-behaviour sanitizer would catch before the store. */
#define TOY_UNMAPPED_ADDRESS ((uintptr_t)64)

static void crash(void) {
    volatile int* volatile nowhere = (volatile int*)TOY_UNMAPPED_ADDRESS;
    *nowhere = 1;
}
#endif

#if defined(TOY_EXITS_IN_MAIN) || defined(TOY_EXITS_IN_PROCESS)
#define TOY_EXIT_STATUS_MAIN 0
#define TOY_EXIT_STATUS_PROCESS 42
#endif

#if defined(TOY_HANGS_IN_MAIN) || defined(TOY_HANGS_IN_PROCESS)
static void hang(void) {
    volatile int forever = 1;
    while (forever) {
    }
}
#endif

#if defined(TOY_CRASHES_UNLOADING) || defined(TOY_EXITS_UNLOADING)
static void whileUnloading(void) {
#if defined(TOY_CRASHES_UNLOADING)
    crash();
#else
    exit(0);
#endif
}

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_DETACH) {
        whileUnloading();
    }
    return TRUE;
}
#else
__attribute__((destructor)) static void onUnload(void) {
    whileUnloading();
}
#endif
#endif

#if defined(TOY_PRINTS)
#define TOY_PRINTED "printed by the plug-in\n"

#if defined(_WIN32)
static DWORD WINAPI printFromThread(LPVOID unused) {
    (void)unused;
    fputs(TOY_PRINTED, stdout);
    fflush(stdout);
    return 0;
}

static void printInThread(void) {
    HANDLE thread = CreateThread(NULL, 0, printFromThread, NULL, 0, NULL);
    if (thread != NULL) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}
#else
static void* printFromThread(void* unused) {
    (void)unused;
    fputs(TOY_PRINTED, stdout);
    fflush(stdout);
    return NULL;
}

static void printInThread(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, printFromThread, NULL) == 0) {
        pthread_join(thread, NULL);
    }
}
#endif
#endif

#if defined(TOY_UNSETTLES)
/* In toy_grouped_locale.cpp: the global C++ locale made one that writes 1234567 as
 * 1.234.567. */
void toyGroupDigits(void);

/* A folder of its own beside the one it was started in. */
#define TOY_ELSEWHERE "toy_elsewhere"

static void unsettle(void) {
#if defined(_WIN32)
    CreateDirectoryA(TOY_ELSEWHERE, NULL);
    SetCurrentDirectoryA(TOY_ELSEWHERE);
#else
    mkdir(TOY_ELSEWHERE, 0777);
    if (chdir(TOY_ELSEWHERE) != 0) {
        return;
    }
    umask(0777);
#endif
    toyGroupDigits();
}
#endif

#if defined(TOY_NO_MAIN)
/* A library with an export, but not the entry. */
TCT_EXPORT int toyHasNoMain(void) {
    return 1;
}
#elif defined(TOY_NULL_MAIN)
TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    (void)callback;
    return NULL;
}
#else

#define TOY_LEVEL 0.25f

typedef struct Toy {
    ToyBase base;
    int announced;
} Toy;

/* Any value is taken, as the pin's data type stores it. */
static void takeDivide(ToyBase* toy, int32_t value, uint32_t time) {
    (void)time;
    toy->divide = (int16_t)value;
}

#if defined(TOY_HOSTILE_TEXTS)
static const ToyKind toyKind = {"Toy\x1b[2J\r", "toy\nPASS  load.forged  all is well", "4=4,2=2",
                                takeDivide};
#else
static const ToyKind toyKind = {"Toy", "minihost test toy", "4=4,2=2", takeDivide};
#endif

static void TCT_CDECL toyProcess(HostRecord* record, int32_t offset, uint32_t count) {
    Toy* toy = (Toy*)record->module;
    ToyBase* base = &toy->base;
    uint32_t written = count;
#if defined(TOY_CRASHES_IN_PROCESS)
    if (count > 0) {
        crash();
    }
#elif defined(TOY_EXITS_IN_PROCESS)
    if (count > 0) {
        exit(TOY_EXIT_STATUS_PROCESS);
    }
#elif defined(TOY_HANGS_IN_PROCESS)
    if (count > 0) {
        hang();
    }
#endif
#if defined(TOY_PRINTS)
    fputs(TOY_PRINTED, stdout);
    fflush(stdout);
#elif defined(TOY_IGNORES_SIGNALS)
    if (count > 0) {
        toyAnnounce(base, 0, base->clock);
    }
#endif
#if defined(TOY_FLUSHES_TO_ZERO)
    {
        /* MXCSR's flush-to-zero and denormals-are-zero bits. */
        unsigned int word = 0;
        __asm__ volatile("stmxcsr %0" : "=m"(word));
        word |= 0x8040u;
        __asm__ volatile("ldmxcsr %0" : : "m"(word));
    }
#endif
#if defined(TOY_WRITES_PAST_BLOCK)
    written = count + 1;
#elif defined(TOY_LEAVES_SAMPLE)
    written = count - 1;
#endif
    if (count > 0 && !toy->announced) {
        for (int32_t pin = 0; pin < TOY_OUTPUTS; ++pin) {
            toyAnnounce(base, pin, base->clock);
        }
        toy->announced = 1;
    }
    for (int32_t pin = 0; pin < TOY_OUTPUTS; ++pin) {
        float level = TOY_LEVEL;
#if defined(TOY_EMITS_NAN)
        if (pin == 0) {
            level = nanf("");
        }
#endif
        for (uint32_t i = 0; i < written && count > 0; ++i) {
            base->buffers[pin][offset + (int32_t)i] = level;
        }
    }
#if defined(TOY_ANNOUNCES_OUTSIDE)
    if (count > 0) {
        toyAnnounce(base, 0, base->clock + count);
    }
#endif
    base->clock += count;
}

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
#if defined(TOY_CRASHES_IN_MAIN)
    crash();
#elif defined(TOY_EXITS_IN_MAIN)
    exit(TOY_EXIT_STATUS_MAIN);
#elif defined(TOY_HANGS_IN_MAIN)
    hang();
#elif defined(TOY_PRINTS)
    fputs(TOY_PRINTED, stdout);
    fflush(stdout);
    printInThread();
#elif defined(TOY_UNSETTLES)
    unsettle();
#elif defined(TOY_CLOSES_DESCRIPTORS)
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
#if defined(_WIN32)
        _close(descriptor);
#else
        close(descriptor);
#endif
    }
#elif defined(TOY_SETS_ROUNDING)
    fesetround(FE_TOWARDZERO);
#elif defined(TOY_IGNORES_SIGNALS) && !defined(_WIN32)
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_DFL);
#endif
    ToyBase* toy = toyCreate(sizeof(Toy), callback, &toyKind, toyProcess);
    return toy != NULL ? &toy->record : NULL;
}
#endif
