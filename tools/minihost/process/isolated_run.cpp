/*
 * Holds the part of a child run that is the same on every platform: the child's notes, the
 * settling of output files and the wording of a crash. runIsolated either calls the command
 * directly or goes through runInChild, which reaches runAsChild in the child and settleChildFiles
 * in minihost. Both sides meet in one shared TaskNote, and childNote, set by runAsChild, tells the
 * note functions and runIsolated which side they are on.
 */
#include "tools/minihost/process/isolated_run.h"

#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run_shared.h"
#include "tools/minihost/process/partial_files.h"
#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>

namespace tactorium::minihost {

namespace childrun {

TaskNote* childNote = nullptr;
int ownOutput = 1;
int ownError = 2;

// Fills in what the note tells; the caller adds the fault, status or seconds that belong to the
// kind. The strings are copied, so the crash stays valid once the note is unmapped.
ChildCrash crashFrom(const TaskNote& note, ChildCrash::Kind kind) {
    ChildCrash crash;
    crash.kind = kind;
    crash.task = note.task;
    // Both reads are bounded by the field's size, since a child that died badly may have left no
    // terminator or a wild length.
    crash.step = std::string(note.step, strnlen(note.step, stepLimit));
    crash.seed = note.seed;
    crash.results =
        std::string(note.results, std::min<std::size_t>(note.resultsLength, resultsLimit));
    return crash;
}

int runAsChild(TaskNote* note, const std::function<int()>& command) {
    childNote = note;
    // Must come before the command runs, so that files it begins are recorded where minihost can
    // still find them after a crash.
    usePartialFileTable(&note->partials);
    const int status = command();
    // Reached only if the command returns; a plug-in that calls exit inside it leaves 0 here,
    // which minihost reads as an early end.
    note->finished = 1;
    return status;
}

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
    // The table lies inside the note, which the callers unmap soon after this returns.
    usePartialFileTable(nullptr);
    return status;
}

void flushOutput(std::ostream& out) {
    out.flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

} // namespace childrun

namespace {

// What minihost itself wrote (validate's report of a child that died) goes in place at the end.
int placeOwnFiles(int status, const std::string& who, std::ostream& err) {
    std::string error;
    if (!placeHandedOverFiles(error)) {
        err << who << ": " << error << '\n';
        return exitFailedRun;
    }
    return status;
}

} // namespace

int runIsolated(Isolation isolation, double timeoutSeconds, const std::function<int()>& command,
                const std::function<int(const ChildCrash&)>& onCrash, const std::string& who,
                std::ostream& out, std::ostream& err) {
    if (isolation == Isolation::InProcess) {
        return placeOwnFiles(command(), who, err);
    }
    const int status = childrun::runInChild(timeoutSeconds, command, onCrash, who, out, err);
    // After a fork the child returns through here too; it leaves its files for minihost to place.
    return childrun::childNote != nullptr ? status : placeOwnFiles(status, who, err);
}

int ownOutputDescriptor() {
    return childrun::ownOutput;
}

int ownErrorDescriptor() {
    return childrun::ownError;
}

void noteChildResults(const std::string& results) {
    // Text over the limit is dropped whole, not cut, and any earlier results stay.
    if (childrun::childNote != nullptr && results.size() <= childrun::resultsLimit) {
        std::memcpy(childrun::childNote->results, results.data(), results.size());
        childrun::childNote->resultsLength = static_cast<std::uint32_t>(results.size());
    }
}

void noteChildTask(ChildTask task, const char* step, std::uint64_t seed) {
    if (childrun::childNote == nullptr) {
        return;
    }
    // Leaves room for the terminator: with a limit of 64, a 70-byte name keeps its first 63 bytes.
    const std::size_t length = std::min(std::strlen(step), childrun::stepLimit - 1);
    std::memcpy(childrun::childNote->step, step, length);
    childrun::childNote->step[length] = '\0';
    childrun::childNote->task = task;
    childrun::childNote->seed = seed;
    // SilenceWatch only compares for a change, so the count may wrap around.
    childrun::childNote->beats = childrun::childNote->beats + 1;
}

void noteChildAlive() {
    if (childrun::childNote != nullptr) {
        childrun::childNote->beats = childrun::childNote->beats + 1;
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
    // A fault leaves the switch for the last return. An Exit with status 3 while running "state"
    // returns early with "PLUGIN ended the process with status 3 while running state".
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
