#include "tools/minihost/process/partial_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

namespace fs = std::filesystem;
using NativeChar = fs::path::value_type;
using NativeString = fs::path::string_type;

const int cleanedSignals[] = {
    SIGINT, SIGTERM,
#if !defined(_WIN32)
    SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#endif
};

// Written only by the main thread; a slot's path is complete before `used` is set, so the
// handler never reads one half written.
PartialFileTable ownTable;
std::atomic<PartialFileTable*> table = &ownTable;
int slotsInUse = 0;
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

bool copyInto(NativeChar* into, const NativeString& text) {
    if (text.size() >= partialPathLimit) {
        return false;
    }
    std::memcpy(into, text.c_str(), (text.size() + 1) * sizeof(NativeChar));
    return true;
}

int unlinkNative(const NativeChar* path) {
#if defined(_WIN32)
    return _wunlink(path);
#else
    return unlink(path);
#endif
}

// One file to put in place, and what was done, to undo it.
struct Placement {
    fs::path written;
    fs::path final;
    fs::path aside; // a second link to the file it replaces, while the run is placed
    std::string shownName;
    bool replaces = false; // a file had the name
    bool keptAside = false;
    bool placed = false;
};

// FILE.XXXXXX.partial's companion, FILE.XXXXXX.earlier: as long, so that it fits wherever
// the temporary name did.
fs::path asideName(const fs::path& written) {
    NativeString text = written.native();
    const NativeString suffix = fs::path(".partial").native();
    if (text.size() >= suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.resize(text.size() - suffix.size());
    }
    return fs::path(text + fs::path(".earlier").native());
}

#if defined(_WIN32)
int systemError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}
#endif

bool linkAside(const Placement& placement) {
#if defined(_WIN32)
    return CreateHardLinkW(placement.aside.c_str(), placement.final.c_str(), nullptr) != 0;
#else
    return link(placement.final.c_str(), placement.aside.c_str()) == 0;
#endif
}

// `from` takes the name `to`, replacing the file there. Windows: a read-only file (replaced
// as --force asks) is replaced by one that is read-only too.
bool renameOver(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool readOnlyFile =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnlyFile) {
        SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const bool renamed = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    const int reason = renamed ? 0 : systemError();
    if (readOnlyFile) {
        SetFileAttributesW(to.c_str(), attributes);
    }
    errno = reason;
    return renamed;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void restoreHandlers() {
    for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
        std::signal(cleanedSignals[s],
                    previousHandlers[s] == SIG_ERR ? SIG_DFL : previousHandlers[s]);
    }
}

bool existsAsFile(const fs::path& path) {
    std::error_code code;
    return fs::exists(fs::symlink_status(path, code));
}

// The placements in the order they are made: first those that can be undone.
std::vector<Placement> placementsOf(const PartialFileTable& from) {
    std::vector<Placement> placements;
    for (const PartialSlot& slot : from.slots) {
        if (slot.used == 0 || slot.handedOver == 0) {
            continue;
        }
        Placement placement;
        placement.written = fs::path(NativeString(slot.path));
        placement.final = fs::path(NativeString(slot.finalPath));
        placement.aside = asideName(placement.written);
        placement.shownName = std::string(slot.shownName);
        placement.replaces = existsAsFile(placement.final);
        placement.keptAside = placement.replaces && linkAside(placement);
        placements.push_back(std::move(placement));
    }
    std::stable_partition(placements.begin(), placements.end(), [](const Placement& placement) {
        return !placement.replaces || placement.keptAside;
    });
    return placements;
}

void undo(std::vector<Placement>& placements) {
    for (Placement& placement : placements) {
        if (!placement.placed) {
            continue;
        }
        if (placement.keptAside) {
            if (renameOver(placement.aside, placement.final)) {
                placement.keptAside = false;
            }
        } else if (!placement.replaces) {
            std::error_code ignored;
            fs::remove(placement.final, ignored);
        }
    }
}

#if !defined(_WIN32)
// Held back while a run's files are put in place, so that a signal comes before or after,
// never between two of them.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : cleanedSignals) {
            sigaddset(&held, signal);
        }
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous;
};
#endif

void emptyTable() {
    for (PartialSlot& slot : table.load()->slots) {
        slot.used = 0;
        slot.handedOver = 0;
    }
    if (slotsInUse > 0) {
        slotsInUse = 0;
        restoreHandlers();
    }
}

} // namespace

void usePartialFileTable(PartialFileTable* shared) {
    table = shared != nullptr ? shared : &ownTable;
}

void removePartialFiles() {
    for (PartialSlot& slot : table.load()->slots) {
        if (slot.used != 0) {
            unlinkNative(slot.path);
        }
    }
}

void discardPartialFiles() {
    removePartialFiles();
    emptyTable();
}

void removePartialFilesOnControl() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(removeOnControl, TRUE);
#endif
}

int notePartialFile(const fs::path& path) {
    for (int i = 0; i < partialSlotCount; ++i) {
        PartialSlot& slot = table.load()->slots[i];
        if (slot.used != 0) {
            continue;
        }
        if (!copyInto(slot.path, path.native())) {
            return -1;
        }
        slot.handedOver = 0;
        slot.used = 1;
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
    return -1;
}

void forgetPartialFile(int slot) {
    if (slot < 0 || slot >= partialSlotCount || table.load()->slots[slot].used == 0) {
        return;
    }
    table.load()->slots[slot].used = 0;
    if (slotsInUse > 0 && --slotsInUse == 0) {
        restoreHandlers();
    }
}

bool handOverPartialFile(int slot, const fs::path& finalPath, const std::string& shownName) {
    if (slot < 0 || slot >= partialSlotCount || table.load()->slots[slot].used == 0) {
        return false;
    }
    PartialSlot& kept = table.load()->slots[slot];
    if (!copyInto(kept.finalPath, finalPath.native())) {
        return false;
    }
    const std::size_t length = std::min(shownName.size(), partialNameLimit - 1);
    std::memcpy(kept.shownName, shownName.data(), length);
    kept.shownName[length] = '\0';
    kept.handedOver = 1;
    return true;
}

bool placeHandedOverFiles(std::string& error) {
#if !defined(_WIN32)
    const SignalsHeld held;
#endif
    std::vector<Placement> placements = placementsOf(*table.load());
    bool complete = true;
    for (Placement& placement : placements) {
        if (!renameOver(placement.written, placement.final)) {
            error = "cannot write " + placement.shownName + ": " + std::strerror(errno);
            complete = false;
            break;
        }
        placement.placed = true;
    }
    if (!complete) {
        undo(placements);
    }
    for (const Placement& placement : placements) {
        if (placement.keptAside) {
            std::error_code ignored;
            fs::remove(placement.aside, ignored);
        }
    }
    discardPartialFiles();
    return complete;
}

} // namespace tactorium::minihost
