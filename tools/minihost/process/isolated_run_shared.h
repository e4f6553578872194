// What the child run shares between its platforms (isolated_run.h): the note minihost and its
// child both see, the child's side of a run, minihost's side once the child has ended, and the
// one step each platform's file builds its own way (isolated_run_posix.cpp,
// isolated_run_windows.cpp).
#pragma once

#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/process/partial_files.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace tactorium::minihost::childrun {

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
extern TaskNote* childNote;

// Where minihost's own standard output and error are written: descriptors 1 and 2 but in a
// child, where they are the plug-in's, to close or write as it will.
extern int ownOutput;
extern int ownError;

constexpr char startFailure[] = "minihost: cannot start the process that runs the plug-in: ";

// A crash of `kind`, with what the child was doing as its note tells.
ChildCrash crashFrom(const TaskNote& note, ChildCrash::Kind kind);

// The child's side: the command run with the note shared, which then tells that the command's
// own end came.
int runAsChild(TaskNote* note, const std::function<int()>& command);

// minihost's side once the child has ended: the files it handed over are put in place when it
// finished its command, and whatever it began is removed otherwise. The answer is the status.
int settleChildFiles(TaskNote& note, bool finished, int status, const std::string& who,
                     std::ostream& err);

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
void flushOutput(std::ostream& out);

// The platform's own part of runIsolated with Isolation::ChildProcess: runs `command` in a
// child and answers as runIsolated does, the files the child handed over settled; in the child
// itself (a fork that carries on, or on Windows the program started again), it runs `command`
// through runAsChild and answers its status.
int runInChild(double timeoutSeconds, const std::function<int()>& command,
               const std::function<int(const ChildCrash&)>& onCrash, const std::string& who,
               std::ostream& out, std::ostream& err);

} // namespace tactorium::minihost::childrun
