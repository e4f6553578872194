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
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t stepLimit = 64;
// What a child may leave for minihost to report should it die after its results (validate's
// checks, before the file is unloaded).
constexpr std::size_t resultsLimit = 65536;

// How often minihost looks at a child that has not ended yet.
constexpr std::chrono::milliseconds pollInterval{10};

// Shared by minihost and its child: the child writes it, minihost reads it while it waits and
// once the child has ended. The system hands it over zero-filled, which is ChildTask::None, no
// step, nothing done and no temporary file.
struct TaskNote {
    ChildTask task;
    char step[stepLimit];
    std::uint64_t seed;
    volatile std::uint32_t beats; // counts every note, for a limit on silence
    volatile int finished;        // the command returned: the end is the command's own
    std::uint64_t mark;           // Windows: the child's proof that the note is meant for it
    std::uint32_t parentId;       // Windows: the process that started it
    std::uint32_t resultsLength;
    char results[resultsLimit];
    PartialFileTable partials; // the outputs' temporary files, for minihost to place or remove
};

// The child's note; null in minihost's own process and wherever nothing is isolated.
TaskNote* childNote = nullptr;

// Where minihost's own standard output and error are written: descriptors 1 and 2 but in a
// child, where they are the plug-in's, to close or write as it will.
int ownOutput = 1;
int ownError = 2;

ChildCrash crashFrom(const TaskNote& note, ChildCrash::Kind kind) {
    ChildCrash crash;
    crash.kind = kind;
    crash.task = note.task;
    crash.step = std::string(note.step, strnlen(note.step, stepLimit));
    crash.seed = note.seed;
    crash.results =
        std::string(note.results, std::min<std::size_t>(note.resultsLength, resultsLimit));
    return crash;
}

// The child's side: the command run with the note shared, which then tells that the command's
// own end came.
int runAsChild(TaskNote* note, const std::function<int()>& command) {
    childNote = note;
    usePartialFileTable(&note->partials);
    const int status = command();
    note->finished = 1;
    return status;
}

// minihost's side once the child has ended: the files it handed over are put in place when it
// finished its command, and whatever it began is removed otherwise. The answer is the status.
int settleChildFiles(TaskNote& note, bool finished, int status, const std::string& who,
                     std::ostream& err) {
    usePartialFileTable(&note.partials);
    if (finished) {
        std::string error;
        if (!placeHandedOverFiles(error)) {
            err << who << ": " << error << '\n';
            status = exitFailedRun;
        }
    } else {
        discardPartialFiles();
    }
    usePartialFileTable(nullptr);
    return status;
}

// What minihost itself wrote (validate's report of a child that died) goes in place at the end.
int placeOwnFiles(int status, const std::string& who, std::ostream& err) {
    std::string error;
    if (!placeHandedOverFiles(error)) {
        err << who << ": " << error << '\n';
        return exitFailedRun;
    }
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
void flushOutput(std::ostream& out) {
    out.flush();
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

std::uint64_t randomMark() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t mark = static_cast<std::uint64_t>(counter.QuadPart) ^
                         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                         reinterpret_cast<std::uintptr_t>(&counter);
    // One round of a 64-bit mixer, so that close counters give far marks.
    mark ^= mark >> 33;
    mark *= 0xff51afd7ed558ccdULL;
    mark ^= mark >> 33;
    return mark | 1;
}

// In the child: the note minihost shares through the mark, or null outside a child. The mark
// holds the handles of the note, of minihost's process and of minihost's standard output, and
// a number that the note holds too: a variable of that name that a user set by chance, or one
// left from another run, names no such note and changes nothing.
TaskNote* inheritedNote() {
    wchar_t value[128];
    const DWORD length = GetEnvironmentVariableW(childMark, value, std::size(value));
    if (length == 0 || length >= std::size(value)) {
        return nullptr;
    }
    wchar_t* rest = value;
    std::uint64_t fields[4] = {};
    for (std::uint64_t& field : fields) {
        wchar_t* end = nullptr;
        field = wcstoull(rest, &end, 10);
        if (end == rest) {
            return nullptr;
        }
        rest = end;
    }
    const auto mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(fields[0]));
    const auto parent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(fields[1]));
    const auto output = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(fields[2]));
    auto* note =
        static_cast<TaskNote*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(TaskNote)));
    if (note == nullptr) {
        return nullptr;
    }
    if (note->mark != fields[3] || fields[3] == 0 || GetProcessId(parent) != note->parentId) {
        UnmapViewOfFile(note);
        return nullptr;
    }
    SetEnvironmentVariableW(childMark, nullptr);
    parentProcess = parent;
    CloseHandle(CreateThread(nullptr, 0, endWithParent, nullptr, 0, nullptr));
    const int descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(output), _O_WRONLY | _O_BINARY);
    if (descriptor >= 0) {
        ownOutput = descriptor;
    }
    const int error = _dup(2);
    if (error >= 0) {
        ownError = error;
    }
    return note;
}

// An inheritable copy of one of minihost's standard handles, or null where it has none.
HANDLE inheritableCopy(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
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
               const std::string& who, std::ostream& out, std::ostream& err) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                        sizeof(TaskNote), nullptr);
    auto* note = mapping == nullptr ? nullptr
                                    : static_cast<TaskNote*>(MapViewOfFile(mapping, FILE_MAP_WRITE,
                                                                           0, 0, sizeof(TaskNote)));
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
                    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0);
    note->mark = randomMark();
    note->parentId = GetCurrentProcessId();
    // The child's own standard output is standard error: what the plug-in prints never
    // reaches minihost's output, which the child is handed in the mark.
    HANDLE input = inheritableCopy(STD_INPUT_HANDLE);
    HANDLE output = inheritableCopy(STD_OUTPUT_HANDLE);
    HANDLE error = inheritableCopy(STD_ERROR_HANDLE);
    SetEnvironmentVariableW(childMark,
                            (std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping)) + L" " +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(self)) + L" " +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(output)) + L" " +
                             std::to_wstring(note->mark))
                                .c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = error;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    flushOutput(out);
    const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(childMark, nullptr);
    for (HANDLE handle : {self, input, output, error}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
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
    const bool finished = note->finished != 0 && !stopped && !isException(code);
    const int status = settleChildFiles(*note, finished, static_cast<int>(code), who, err);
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
    return status;
}

#else

// Signals by which a program is stopped from outside; minihost passes them on to the child
// while it waits.
const int forwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a shell gives as the status of a program ended by a signal, less the signal's number:
// minihost's status when a signal that stopped the child cannot stop minihost.
constexpr int shellSignalStatus = 128;

// How long a child that minihost has passed a stopping signal on to may take to end before it
// is killed: a plug-in that ignores the signal cannot keep minihost from stopping.
constexpr std::chrono::milliseconds stopGrace{1000};

volatile std::sig_atomic_t childId = 0;
volatile std::sig_atomic_t stoppingSignal = 0; // the signal that asked minihost to stop

extern "C" void forwardToChild(int signal) {
    if (stoppingSignal == 0) {
        stoppingSignal = signal;
    }
    if (childId > 0) {
        kill(static_cast<pid_t>(childId), signal);
    }
}

// In the child: a minihost that ended, however (killed outright too), takes the child with it
// at once, whatever the plug-in does with its signals, and so no file of the run outlives it.
void endWithParent(pid_t parent) {
    std::thread([parent] {
        const timespec pause{0, std::chrono::nanoseconds(pollInterval).count()};
        while (getppid() == parent) {
            nanosleep(&pause, nullptr);
        }
        removePartialFiles();
        _exit(exitFailedRun);
    }).detach();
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
               const std::function<int(const ChildCrash&)>& onCrash, const std::string& who,
               std::ostream& out, std::ostream& err) {
    void* shared =
        mmap(nullptr, sizeof(TaskNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        err << startFailure << std::strerror(errno) << '\n';
        return exitFailedRun;
    }
    auto* note = static_cast<TaskNote*>(shared);
    flushOutput(out);
    // Held back until minihost passes them on, so that none comes between the fork and then.
    sigset_t forwarded;
    sigset_t previousMask;
    sigemptyset(&forwarded);
    for (const int signal : forwardedSignals) {
        sigaddset(&forwarded, signal);
    }
    sigprocmask(SIG_BLOCK, &forwarded, &previousMask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
#if defined(__linux__)
        // A minihost killed outright takes its child with it, which then removes its partial
        // files as for any SIGTERM.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        endWithParent(parent);
        // The plug-in's standard output is standard error; minihost's own goes on through a
        // copy of descriptor 1.
        const int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (own >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
            ownOutput = own;
        }
        const int error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (error >= 0) {
            ownError = error;
        }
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
    stoppingSignal = 0;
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
    bool killed = false;
    SilenceWatch silence(*note, timeoutSeconds);
    const timespec pause{0, std::chrono::nanoseconds(pollInterval).count()};
    std::chrono::steady_clock::time_point askedToStop{};
    for (;;) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended != 0 && !(ended < 0 && errno == EINTR)) {
            break;
        }
        if (!stopped && silence.exceeded()) {
            kill(child, SIGKILL);
            stopped = true;
        }
        if (stoppingSignal != 0 && !killed) {
            const auto now = std::chrono::steady_clock::now();
            if (askedToStop == std::chrono::steady_clock::time_point{}) {
                askedToStop = now;
            } else if (now - askedToStop > stopGrace) {
                kill(child, SIGKILL);
                killed = true;
            }
        }
        nanosleep(&pause, nullptr);
    }
    const int waitError = errno;
    const int stopping = stoppingSignal;
    for (std::size_t i = 0; i < std::size(forwardedSignals); ++i) {
        sigaction(forwardedSignals[i], &previous[i], nullptr);
    }
    childId = 0;
    const bool exited = ended > 0 && WIFEXITED(status);
    const bool finished = note->finished != 0 && exited && !stopped && stopping == 0;
    const int childStatus =
        settleChildFiles(*note, finished, exited ? WEXITSTATUS(status) : 0, who, err);
    ChildCrash crash = crashFrom(*note, ChildCrash::Kind::Fault);
    const bool commandEnded = note->finished != 0;
    munmap(shared, sizeof(TaskNote));
    if (ended < 0) {
        err << "minihost: lost the process that runs the plug-in: " << std::strerror(waitError)
            << '\n';
        return exitFailedRun;
    }
    // A plug-in that gave SIGPIPE its default back ends the child at a write to a reader that
    // went away: standard output lost, as minihost, which ignores the signal, would have said.
    if (stopping == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) {
        err << who << ": cannot write standard output: " << std::strerror(EPIPE) << '\n';
        return exitFailedRun;
    }
    // Asked to stop: minihost ends by that signal, whatever the child did meanwhile.
    const int signal = stopping != 0 ? stopping : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (signal != 0 && stoppedFromOutside(signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return shellSignalStatus + signal;
    }
    if (stopped) {
        crash.kind = ChildCrash::Kind::Timeout;
        crash.seconds = timeoutSeconds;
        return onCrash(crash);
    }
    if (exited) {
        if (!commandEnded) {
            crash.kind = ChildCrash::Kind::Exit;
            crash.status = WEXITSTATUS(status);
            return onCrash(crash);
        }
        return childStatus;
    }
    crash.fault = faultText(signal);
    return onCrash(crash);
}

#endif

} // namespace

int runIsolated(Isolation isolation, double timeoutSeconds, const std::function<int()>& command,
                const std::function<int(const ChildCrash&)>& onCrash, const std::string& who,
                std::ostream& out, std::ostream& err) {
    if (isolation == Isolation::InProcess) {
        return placeOwnFiles(command(), who, err);
    }
#if defined(_WIN32)
    if (TaskNote* note = inheritedNote()) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        SetUnhandledExceptionFilter(endByException);
        return runAsChild(note, command);
    }
    return placeOwnFiles(runInChild(timeoutSeconds, onCrash, who, out, err), who, err);
#else
    const int status = runInChild(timeoutSeconds, command, onCrash, who, out, err);
    return childNote != nullptr ? status : placeOwnFiles(status, who, err);
#endif
}

int ownOutputDescriptor() {
    return ownOutput;
}

int ownErrorDescriptor() {
    return ownError;
}

void noteChildResults(const std::string& results) {
    if (childNote != nullptr && results.size() <= resultsLimit) {
        std::memcpy(childNote->results, results.data(), results.size());
        childNote->resultsLength = static_cast<std::uint32_t>(results.size());
    }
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
