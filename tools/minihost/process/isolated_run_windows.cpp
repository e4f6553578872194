// The child run on Windows (isolated_run.h).
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run_shared.h"
#include "tools/minihost/process/partial_files.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tactorium::minihost::childrun {

namespace {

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

// minihost's side: the child started and waited for.
int startChild(double timeoutSeconds, const std::function<int(const ChildCrash&)>& onCrash,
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

} // namespace

// Windows has no fork: the child is this program started again with the same command line,
// which finds the note its minihost left in the mark and runs the command itself.
int runInChild(double timeoutSeconds, const std::function<int()>& command,
               const std::function<int(const ChildCrash&)>& onCrash, const std::string& who,
               std::ostream& out, std::ostream& err) {
    if (TaskNote* note = inheritedNote()) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        SetUnhandledExceptionFilter(endByException);
        return runAsChild(note, command);
    }
    return startChild(timeoutSeconds, onCrash, who, out, err);
}

} // namespace tactorium::minihost::childrun
