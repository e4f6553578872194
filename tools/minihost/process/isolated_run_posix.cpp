// The child run on POSIX systems (isolated_run.h).
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run_shared.h"
#include "tools/minihost/process/partial_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

namespace tactorium::minihost::childrun {

namespace {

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

} // namespace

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

} // namespace tactorium::minihost::childrun
