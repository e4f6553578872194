#include "tools/minihost/process/isolated_run.h"

#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/partial_files.h"
#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <ostream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t stepLimit = 64;
constexpr int partialSlots = 8;
constexpr std::size_t partialPathLimit = 4096;

// How often minihost looks at a child that has not ended yet.
constexpr std::chrono::milliseconds pollInterval{10};

struct PartialNote {
    volatile int used;
    fs::path::value_type path[partialPathLimit];
};

// Shared by minihost and its child: the child writes it, minihost reads it while it waits and
// once the child has ended. The system hands it over zero-filled, which is ChildTask::None, no
// step, nothing done and no temporary file.
struct TaskNote {
    ChildTask task;
    char step[stepLimit];
    std::uint64_t seed;
    volatile std::uint32_t beats; // counts every note, for a limit on silence
    volatile int finished;        // the command returned: the end is the command's own
    PartialNote partials[partialSlots];
};

// The child's note; null in minihost's own process and wherever nothing is isolated.
TaskNote* childNote = nullptr;

// A temporary file the child writes (null: none in `slot` any more), kept in its note for
// minihost to remove if the child dies.
void noteChildPartialFile(int slot, const fs::path* path) {
    if (childNote == nullptr || slot < 0 || slot >= partialSlots) {
        return;
    }
    PartialNote& partial = childNote->partials[slot];
    partial.used = 0;
    if (path == nullptr || path->native().size() >= partialPathLimit) {
        return;
    }
    const fs::path absolute = fs::absolute(*path);
    const fs::path::string_type& text = absolute.native();
    if (text.size() >= partialPathLimit) {
        return;
    }
    std::copy(text.begin(), text.end(), partial.path);
    partial.path[text.size()] = 0;
    partial.used = 1;
}

ChildCrash crashFrom(const TaskNote& note, ChildCrash::Kind kind) {
    ChildCrash crash;
    crash.kind = kind;
    crash.task = note.task;
    crash.step = std::string(note.step, strnlen(note.step, stepLimit));
    crash.seed = note.seed;
    return crash;
}

// What a child that did not end by finishing its command left half written.
void removeChildPartialFiles(const TaskNote& note) {
    for (const PartialNote& partial : note.partials) {
        if (partial.used != 0) {
            std::error_code ignored;
            fs::remove(fs::path(partial.path), ignored);
        }
    }
}

// The child's side: the command run with the note shared, which then tells that the command's
// own end came.
int runAsChild(TaskNote* note, const std::function<int()>& command) {
    childNote = note;
    watchPartialFiles(noteChildPartialFile);
    const int status = command();
    note->finished = 1;
    return status;
}

// Watches a child's silence: true once it has noted nothing for longer than the limit.
class SilenceWatch {
  public:
    SilenceWatch(const TaskNote& note, double seconds)
        : note(note), limit(std::chrono::duration<double>(seconds)), lastBeats(note.beats),
          since(std::chrono::steady_clock::now()) {}

    bool exceeded() {
        if (limit.count() <= 0.0) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (note.beats != lastBeats) {
            lastBeats = note.beats;
            since = now;
            return false;
        }
        return now - since > limit;
    }

  private:
    const TaskNote& note;
    std::chrono::duration<double> limit;
    std::uint32_t lastBeats;
    std::chrono::steady_clock::time_point since;
};

// Whatever is buffered now would otherwise reach the output twice, or out of order with the
// child's.
void flushOutput() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

const char startFailure[] = "minihost: cannot start the process that runs the plug-in: ";

#if defined(_WIN32)

// The name of the mark in the child's environment; its value is the handle of the shared note.
constexpr wchar_t childMark[] = L"MINIHOST_CHILD_NOTE";

struct ExceptionName {
    DWORD code;
    const char* name;
};

const ExceptionName exceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "Access violation"},
    {EXCEPTION_IN_PAGE_ERROR, "In-page error"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "Privileged instruction"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "Datatype misalignment"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "Array bounds exceeded"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "Integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "Integer overflow"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "Floating-point division by zero"},
    {EXCEPTION_FLT_INVALID_OPERATION, "Floating-point invalid operation"},
    {EXCEPTION_FLT_OVERFLOW, "Floating-point overflow"},
    {EXCEPTION_FLT_UNDERFLOW, "Floating-point underflow"},
    {EXCEPTION_FLT_INEXACT_RESULT, "Floating-point inexact result"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "Floating-point denormal operand"},
    {EXCEPTION_FLT_STACK_CHECK, "Floating-point stack check"},
    {EXCEPTION_STACK_OVERFLOW, "Stack overflow"},
    {EXCEPTION_BREAKPOINT, "Breakpoint"},
    {EXCEPTION_SINGLE_STEP, "Single step"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "Noncontinuable exception"},
    {EXCEPTION_INVALID_DISPOSITION, "Invalid disposition"},
    {STATUS_HEAP_CORRUPTION, "Heap corruption"},
    {STATUS_STACK_BUFFER_OVERRUN, "Stack buffer overrun"},
};

// The two top bits of an NTSTATUS: its severity.
constexpr DWORD severityMask = 0xC0000000;
constexpr DWORD severityError = 0xC0000000;

// An exit code that is an exception's code: the process ended by a fault, not by itself.
// Ctrl-C's code is left to pass on.
bool isException(DWORD code) {
    if (code == STATUS_CONTROL_C_EXIT) {
        return false;
    }
    return (code & severityMask) == severityError ||
           std::any_of(std::begin(exceptionNames), std::end(exceptionNames),
                       [&](const ExceptionName& known) { return known.code == code; });
}

std::string faultText(DWORD code) {
    char hex[sizeof "0x12345678"];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    for (const ExceptionName& known : exceptionNames) {
        if (known.code == code) {
            return std::string(known.name) + " (" + hex + ")";
        }
    }
    return std::string("Exception ") + hex;
}

// An exception nothing handled ends the child at once with its code, without the system's
// report or a debugger (wine would start one).
LONG WINAPI endByException(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// In the child: the process that started it, which it watches, as the mark names it.
HANDLE parentProcess = nullptr;

// The child ends with minihost, however minihost ends (a SIGTERM under wine, or killed
// outright), and first removes its partial files, which no one else would.
DWORD WINAPI endWithParent(void*) {
    WaitForSingleObject(parentProcess, INFINITE);
    removePartialFiles();
    TerminateProcess(GetCurrentProcess(), exitFailedRun);
    return 0;
}

// In the child: the note minihost shares through the mark, or null outside a child. The mark
// holds the handles of the note and of minihost's process.
TaskNote* inheritedNote() {
    wchar_t value[64];
    const DWORD length = GetEnvironmentVariableW(childMark, value, std::size(value));
    if (length == 0 || length >= std::size(value)) {
        return nullptr;
    }
    SetEnvironmentVariableW(childMark, nullptr);
    wchar_t* rest = nullptr;
    const auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(wcstoull(value, &rest, 10)));
    parentProcess =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(wcstoull(rest, nullptr, 10)));
    if (parentProcess != nullptr) {
        CloseHandle(CreateThread(nullptr, 0, endWithParent, nullptr, 0, nullptr));
    }
    return static_cast<TaskNote*>(MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, sizeof(TaskNote)));
}

std::wstring ownExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) {
            return {};
        }
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

int runInChild(double timeoutSeconds, const std::function<int(const ChildCrash&)>& onCrash,
               std::ostream& err) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                        sizeof(TaskNote), nullptr);
    auto* note =
        mapping == nullptr
            ? nullptr
            : static_cast<TaskNote*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(TaskNote)));
    const std::wstring executable = ownExecutable();
    if (note == nullptr || executable.empty()) {
        err << startFailure << "Windows error " << GetLastError() << '\n';
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
        return exitFailedRun;
    }
    std::wstring commandLine = GetCommandLineW();
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                    SYNCHRONIZE, TRUE, 0);
    SetEnvironmentVariableW(childMark,
                            (std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping)) + L" " +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(self)))
                                .c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    flushOutput();
    const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(childMark, nullptr);
    if (self != nullptr) {
        CloseHandle(self);
    }
    if (!started) {
        err << startFailure << "Windows error " << startError << '\n';
        UnmapViewOfFile(note);
        CloseHandle(mapping);
        return exitFailedRun;
    }
    SilenceWatch silence(*note, timeoutSeconds);
    bool stopped = false;
    while (WaitForSingleObject(process.hProcess, static_cast<DWORD>(pollInterval.count())) ==
           WAIT_TIMEOUT) {
        if (silence.exceeded()) {
            TerminateProcess(process.hProcess, exitFailedRun);
            WaitForSingleObject(process.hProcess, INFINITE);
            stopped = true;
            break;
        }
    }
    DWORD code = exitFailedRun;
    GetExitCodeProcess(process.hProcess, &code);
    const bool finished = note->finished != 0;
    if (!finished) {
        removeChildPartialFiles(*note);
    }
    ChildCrash crash = crashFrom(*note, ChildCrash::Kind::Fault);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    UnmapViewOfFile(note);
    CloseHandle(mapping);
    if (stopped) {
        crash.kind = ChildCrash::Kind::Timeout;
        crash.seconds = timeoutSeconds;
        return onCrash(crash);
    }
    if (isException(code)) {
        crash.fault = faultText(code);
        return onCrash(crash);
    }
    if (!finished && code != STATUS_CONTROL_C_EXIT) {
        crash.kind = ChildCrash::Kind::Exit;
        crash.status = static_cast<int>(code);
        return onCrash(crash);
    }
    return static_cast<int>(code);
}

#else

// Signals by which a program is stopped from outside; minihost passes them on to the child
// while it waits.
const int forwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a shell gives as the status of a program ended by a signal, less the signal's number:
// minihost's status when a signal that stopped the child cannot stop minihost.
constexpr int shellSignalStatus = 128;

volatile std::sig_atomic_t childId = 0;

extern "C" void forwardToChild(int signal) {
    if (childId > 0) {
        kill(static_cast<pid_t>(childId), signal);
    }
}

// SIGPIPE too: the reader of the output went away, which ends minihost as it ends the child.
bool stoppedFromOutside(int signal) {
    return signal == SIGPIPE || std::find(std::begin(forwardedSignals), std::end(forwardedSignals),
                                          signal) != std::end(forwardedSignals);
}

struct SignalName {
    int number;
    const char* name;
};

const SignalName signalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},   {SIGKILL, "SIGKILL"},
    {SIGQUIT, "SIGQUIT"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
};

std::string faultText(int signal) {
    std::string name = "signal " + std::to_string(signal);
    for (const SignalName& known : signalNames) {
        if (known.number == signal) {
            name = known.name;
        }
    }
    const char* description = strsignal(signal);
    return (description != nullptr ? std::string(description) + " (" + name + ")" : name);
}

int runInChild(double timeoutSeconds, const std::function<int()>& command,
               const std::function<int(const ChildCrash&)>& onCrash, std::ostream& err) {
    void* shared =
        mmap(nullptr, sizeof(TaskNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        err << startFailure << std::strerror(errno) << '\n';
        return exitFailedRun;
    }
    auto* note = static_cast<TaskNote*>(shared);
    flushOutput();
    // Held back until minihost passes them on, so that none comes between the fork and then.
    sigset_t forwarded;
    sigset_t previousMask;
    sigemptyset(&forwarded);
    for (const int signal : forwardedSignals) {
        sigaddset(&forwarded, signal);
    }
    sigprocmask(SIG_BLOCK, &forwarded, &previousMask);
    [[maybe_unused]] const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
#if defined(__linux__)
        // A minihost killed outright takes its child with it, which then removes its partial
        // files as for any SIGTERM.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            raise(SIGTERM);
        }
#endif
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        return runAsChild(note, command);
    }
    if (child < 0) {
        const int error = errno;
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        munmap(shared, sizeof(TaskNote));
        err << startFailure << std::strerror(error) << '\n';
        return exitFailedRun;
    }
    childId = child;
    struct sigaction forward {};
    forward.sa_handler = forwardToChild;
    sigemptyset(&forward.sa_mask);
    struct sigaction previous[std::size(forwardedSignals)];
    for (std::size_t i = 0; i < std::size(forwardedSignals); ++i) {
        sigaction(forwardedSignals[i], &forward, &previous[i]);
    }
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    int status = 0;
    pid_t ended = -1;
    bool stopped = false;
    SilenceWatch silence(*note, timeoutSeconds);
    const timespec pause{0, std::chrono::nanoseconds(pollInterval).count()};
    for (;;) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended != 0 && !(ended < 0 && errno == EINTR)) {
            break;
        }
        if (!stopped && silence.exceeded()) {
            kill(child, SIGKILL);
            stopped = true;
        }
        nanosleep(&pause, nullptr);
    }
    const int waitError = errno;
    for (std::size_t i = 0; i < std::size(forwardedSignals); ++i) {
        sigaction(forwardedSignals[i], &previous[i], nullptr);
    }
    childId = 0;
    const bool finished = note->finished != 0;
    if (!finished) {
        removeChildPartialFiles(*note);
    }
    ChildCrash crash = crashFrom(*note, ChildCrash::Kind::Fault);
    munmap(shared, sizeof(TaskNote));
    if (ended < 0) {
        err << "minihost: lost the process that runs the plug-in: " << std::strerror(waitError)
            << '\n';
        return exitFailedRun;
    }
    if (stopped) {
        crash.kind = ChildCrash::Kind::Timeout;
        crash.seconds = timeoutSeconds;
        return onCrash(crash);
    }
    if (WIFEXITED(status)) {
        if (!finished) {
            crash.kind = ChildCrash::Kind::Exit;
            crash.status = WEXITSTATUS(status);
            return onCrash(crash);
        }
        return WEXITSTATUS(status);
    }
    const int signal = WTERMSIG(status);
    if (stoppedFromOutside(signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return shellSignalStatus + signal;
    }
    crash.fault = faultText(signal);
    return onCrash(crash);
}

#endif

} // namespace

int runIsolated(Isolation isolation, double timeoutSeconds, const std::function<int()>& command,
                const std::function<int(const ChildCrash&)>& onCrash, std::ostream& err) {
    if (isolation == Isolation::InProcess) {
        return command();
    }
#if defined(_WIN32)
    if (TaskNote* note = inheritedNote()) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        SetUnhandledExceptionFilter(endByException);
        return runAsChild(note, command);
    }
    return runInChild(timeoutSeconds, onCrash, err);
#else
    return runInChild(timeoutSeconds, command, onCrash, err);
#endif
}

void noteChildTask(ChildTask task, const char* step, std::uint64_t seed) {
    if (childNote == nullptr) {
        return;
    }
    const std::size_t length = std::min(std::strlen(step), stepLimit - 1);
    std::memcpy(childNote->step, step, length);
    childNote->step[length] = '\0';
    childNote->task = task;
    childNote->seed = seed;
    childNote->beats = childNote->beats + 1;
}

void noteChildAlive() {
    if (childNote != nullptr) {
        childNote->beats = childNote->beats + 1;
    }
}

std::string crashText(const std::string& plugin, const ChildCrash& crash) {
    std::string where;
    switch (crash.task) {
    case ChildTask::None:
        break;
    case ChildTask::Loading:
        where = " while loading";
        break;
    case ChildTask::Running:
        where = (crash.kind == ChildCrash::Kind::Fault ? " in " : " while running ") + crash.step;
        break;
    case ChildTask::Unloading:
        where = " while unloading";
        break;
    }
    switch (crash.kind) {
    case ChildCrash::Kind::Fault:
        break;
    case ChildCrash::Kind::Exit:
        return plugin + " ended the process with status " + std::to_string(crash.status) + where;
    case ChildCrash::Kind::Timeout:
        return plugin + " did not answer for " + formatDouble(crash.seconds) + " s" + where +
               ", and was stopped";
    }
    return plugin + " crashed" + where + ": " + crash.fault;
}

std::string crashReason(const ChildCrash& crash) {
    switch (crash.kind) {
    case ChildCrash::Kind::Fault:
        break;
    case ChildCrash::Kind::Exit:
        return "the plug-in ended the process with status " + std::to_string(crash.status);
    case ChildCrash::Kind::Timeout:
        return "the plug-in did not answer for " + formatDouble(crash.seconds) + " s";
    }
    return "the plug-in crashed: " + crash.fault;
}

} // namespace tactorium::minihost
