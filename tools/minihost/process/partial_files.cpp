#include "tools/minihost/process/partial_files.h"

#include <csignal>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

using NativeChar = std::filesystem::path::value_type;

constexpr int slotCount = 8;
constexpr std::size_t pathLimit = 4096;
const int cleanedSignals[] = {
    SIGINT, SIGTERM,
#if !defined(_WIN32)
    SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#endif
};

// Written only by the main thread; a slot's path is complete before `used` is set, so the
// handler never reads one half written.
struct Slot {
    volatile std::sig_atomic_t used = 0;
    NativeChar path[pathLimit] = {};
};

Slot slots[slotCount];
int slotsInUse = 0;
PartialFileWatcher watcher = nullptr;
using Handler = void (*)(int);
Handler previousHandlers[std::size(cleanedSignals)] = {};

// Only async-signal-safe calls: unlink, signal, raise.
extern "C" void removeAndEnd(int signal) {
    removePartialFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#if defined(_WIN32)
// What a shell gives as the status of a program ended by a signal, less the signal's number.
constexpr DWORD shellSignalStatus = 128;
constexpr DWORD interruptNumber = 2;
constexpr DWORD hangupNumber = 1;

// Ctrl-C, Ctrl-Break or a closed console (wine's SIGINT and SIGHUP): the files go, and the
// program ends with the status a shell gives a program ended so, rather than the system's
// default, which under wine is 0, a success.
BOOL WINAPI removeOnControl(DWORD event) {
    removePartialFiles();
    const bool interrupted = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    ExitProcess(shellSignalStatus + (interrupted ? interruptNumber : hangupNumber));
    return TRUE;
}
#endif

} // namespace

void removePartialFiles() {
    for (Slot& slot : slots) {
        if (slot.used != 0) {
#if defined(_WIN32)
            _wunlink(slot.path);
#else
            unlink(slot.path);
#endif
        }
    }
}

void removePartialFilesOnControl() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(removeOnControl, TRUE);
#endif
}

void watchPartialFiles(PartialFileWatcher newWatcher) {
    watcher = newWatcher;
}

int notePartialFile(const std::filesystem::path& path) {
    const std::filesystem::path::string_type& text = path.native();
    if (text.size() >= pathLimit) {
        return -1;
    }
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used == 0) {
            std::memcpy(slots[i].path, text.c_str(), (text.size() + 1) * sizeof(NativeChar));
            slots[i].used = 1;
            if (watcher != nullptr) {
                watcher(i, &path);
            }
            if (slotsInUse++ == 0) {
                for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
                    previousHandlers[s] = std::signal(cleanedSignals[s], removeAndEnd);
                    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
                    if (previousHandlers[s] == SIG_IGN) {
                        std::signal(cleanedSignals[s], SIG_IGN);
                    }
                }
            }
            return i;
        }
    }
    return -1;
}

void forgetPartialFile(int slot) {
    if (slot < 0 || slot >= slotCount || slots[slot].used == 0) {
        return;
    }
    slots[slot].used = 0;
    if (watcher != nullptr) {
        watcher(slot, nullptr);
    }
    if (--slotsInUse == 0) {
        for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
            std::signal(cleanedSignals[s],
                        previousHandlers[s] == SIG_ERR ? SIG_DFL : previousHandlers[s]);
        }
    }
}

} // namespace tactorium::minihost
