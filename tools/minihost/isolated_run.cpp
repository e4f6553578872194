#include "tools/minihost/isolated_run.h"

#include "tools/minihost/exit_status.h"

#include <algorithm>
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
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace minihost {

namespace {

constexpr std::size_t stepLimit = 64;

// Shared by minihost and its child: the child writes it, minihost reads it once the child has
// ended. The system hands it over zero-filled, which is ChildTask::None and no step.
struct TaskNote {
    ChildTask task;
    char step[stepLimit];
    std::uint64_t seed;
};

// The child's note; null in minihost's own process and wherever nothing is isolated.
TaskNote* childNote = nullptr;

ChildCrash crashFrom(const TaskNote& note, std::string fault) {
    ChildCrash crash;
    crash.fault = std::move(fault);
    crash.task = note.task;
    crash.step = note.step;
    crash.seed = note.seed;
    return crash;
}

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

// In the child: the note minihost shares through the mark, or null outside a child.
TaskNote* inheritedNote() {
    wchar_t value[32];
    const DWORD length = GetEnvironmentVariableW(childMark, value, std::size(value));
    if (length == 0 || length >= std::size(value)) {
        return nullptr;
    }
    SetEnvironmentVariableW(childMark, nullptr);
    const auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(wcstoull(value, nullptr, 10)));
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

int runInChild(const std::function<int(const ChildCrash&)>& onCrash, std::ostream& err) {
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
    SetEnvironmentVariableW(childMark,
                            std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping)).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    flushOutput();
    // Suspended until it is in the job, so that nothing of it runs outside.
    const BOOL started =
        CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(childMark, nullptr);
    if (!started) {
        err << startFailure << "Windows error " << startError << '\n';
        UnmapViewOfFile(note);
        CloseHandle(mapping);
        return exitFailedRun;
    }
    // The child ends with minihost, however minihost ends: the job is closed with minihost's
    // last handle to it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = exitFailedRun;
    GetExitCodeProcess(process.hProcess, &code);
    const TaskNote seen = *note;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (job != nullptr) {
        CloseHandle(job);
    }
    UnmapViewOfFile(note);
    CloseHandle(mapping);
    if (isException(code)) {
        return onCrash(crashFrom(seen, faultText(code)));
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

int runInChild(const std::function<int()>& command,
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
    const pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        childNote = note;
        return command();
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
    while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    const int waitError = errno;
    for (std::size_t i = 0; i < std::size(forwardedSignals); ++i) {
        sigaction(forwardedSignals[i], &previous[i], nullptr);
    }
    childId = 0;
    const TaskNote seen = *note;
    munmap(shared, sizeof(TaskNote));
    if (ended < 0) {
        err << "minihost: lost the process that runs the plug-in: " << std::strerror(waitError)
            << '\n';
        return exitFailedRun;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    const int signal = WTERMSIG(status);
    if (stoppedFromOutside(signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return shellSignalStatus + signal;
    }
    return onCrash(crashFrom(seen, faultText(signal)));
}

#endif

} // namespace

int runIsolated(Isolation isolation, const std::function<int()>& command,
                const std::function<int(const ChildCrash&)>& onCrash, std::ostream& err) {
    if (isolation == Isolation::InProcess) {
        return command();
    }
#if defined(_WIN32)
    if (TaskNote* note = inheritedNote()) {
        childNote = note;
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        SetUnhandledExceptionFilter(endByException);
        return command();
    }
    return runInChild(onCrash, err);
#else
    return runInChild(command, onCrash, err);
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
        where = " in " + crash.step;
        break;
    case ChildTask::Unloading:
        where = " while unloading";
        break;
    }
    return plugin + " crashed" + where + ": " + crash.fault;
}

} // namespace minihost
