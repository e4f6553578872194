/*
 * Keeps a fixed table of temporary file paths and deletes those files when SIGINT or SIGTERM
 * arrives. The first path noted installs the handler, and forgetting the last one puts the
 * previous handlers back. The slot number links the two calls.
 */
#include "tools/minihost/partial_files.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace minihost {

namespace {

constexpr int slotCount = 8;
constexpr std::size_t pathLimit = 4096;
const int cleanedSignals[] = {SIGINT, SIGTERM};

// Written only by the main thread; a slot's path is complete before `used` is set, so the
// handler never reads one half written.
struct Slot {
    volatile std::sig_atomic_t used = 0;
    // Stored in place, so that the handler needs no allocation.
    char path[pathLimit] = {};
};

Slot slots[slotCount];
int slotsInUse = 0;
using Handler = void (*)(int);
Handler previousHandlers[std::size(cleanedSignals)] = {};

// Only async-signal-safe calls: unlink, signal, raise.
extern "C" void removePartialFiles(int signal) {
    for (Slot& slot : slots) {
        if (slot.used != 0) {
#if defined(_WIN32)
            _unlink(slot.path);
#else
            unlink(slot.path);
#endif
        }
    }
    // The default action comes back first, so that raising the signal again ends the process by
    // that signal instead of re-entering this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int notePartialFile(const std::string& path) {
    // The terminating zero needs a byte, so 4095 characters is the longest path. A result of -1
    // means untracked, and forgetPartialFile ignores it.
    if (path.size() >= pathLimit) {
        return -1;
    }
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used == 0) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].used = 1;
            if (slotsInUse++ == 0) {
                for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
                    previousHandlers[s] = std::signal(cleanedSignals[s], removePartialFiles);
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
    if (--slotsInUse == 0) {
        for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
            // SIG_ERR records a failed installation and is no handler to restore.
            std::signal(cleanedSignals[s],
                        previousHandlers[s] == SIG_ERR ? SIG_DFL : previousHandlers[s]);
        }
    }
}

} // namespace minihost
