// A command that loads the plug-in under test, run in a child process of its own, as careful
// validators do: a plug-in that crashes while it is loaded or run ends the child, and minihost,
// still there, says in one line which fault ended it and what the child was doing.
//
// POSIX: the child is a fork of minihost that carries on with the command, writes its output
// itself and ends through main as minihost would. Windows has no fork: the child is minihost's
// own executable started again with the same command line and a mark in its environment, which
// makes it run the command in its own process; it shares the standard handles, and watches
// minihost's process, to end with it.
//
// The outputs' files are put in place by minihost, never by the child: once the child has
// ended by finishing its command (the plug-in unloaded, standard output written), the files it
// handed over take their names together (partial_files.h). A child that ends in any other way
// has every file it began removed, and replaces nothing. Where it runs, the plug-in's standard
// output is minihost's standard error; minihost's own goes on through a copy of it.
//
// A child that ends by finishing its command passes its exit status on. One that ends before
// (the plug-in called exit, or ExitProcess on Windows), crashes, or is silent for longer than
// the limit (it notes no new step, and is then stopped) is a failure of the plug-in, named in
// one line; the temporary files of the outputs it had begun are removed. One stopped from
// outside (SIGINT, SIGTERM, SIGHUP; Ctrl-C on Windows) stops minihost the same way: a signal
// sent to minihost is passed on to the child, which is killed if it has not ended a second
// later. A child never outlives minihost: one whose minihost has gone ends at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace tactorium::minihost {

enum class Isolation { InProcess, ChildProcess };

// What the child was doing, as it last noted.
enum class ChildTask : std::uint8_t {
    None,      // nothing noted yet
    Loading,   // loading the file, calling main, reading the description
    Running,   // running a step, named in the note (validate: a check)
    Unloading, // closing the instance and unloading the file, the output written
};

struct ChildCrash {
    enum class Kind {
        Fault,   // a signal or an exception ended it
        Exit,    // it ended itself before its command was done
        Timeout, // it noted nothing for longer than the limit, and was stopped
    };
    Kind kind = Kind::Fault;
    std::string fault;    // Fault: "Bus error (SIGBUS)", "Access violation (0xC0000005)"
    int status = 0;       // Exit: the status it ended with
    double seconds = 0.0; // Timeout: the limit
    ChildTask task = ChildTask::None;
    std::string step;       // the step noted with ChildTask::Running
    std::uint64_t seed = 0; // the seed noted with it
    std::string results;    // what the child left with noteChildResults, if anything
};

// Runs `command` here with InProcess, or in the child (see above) with ChildProcess, and
// answers its exit status; a child that crashed, ended itself or hung is handed to `onCrash`,
// whose answer is the status then. `timeoutSeconds` is how long the child may go without
// noting a step; 0 for no limit. Only minihost's own main asks for ChildProcess: the child
// writes to the process's standard output and error, not to the streams a caller might hold.
// `out` is flushed before the child starts. Files handed over are put in place at the end
// (with InProcess, once the command has returned); one that cannot be is said on `err` after
// `who` ("minihost render"), and the status is then 1.
int runIsolated(Isolation isolation, double timeoutSeconds, const std::function<int()>& command,
                const std::function<int(const ChildCrash&)>& onCrash, const std::string& who,
                std::ostream& out, std::ostream& err);

// The descriptors minihost writes its own standard output and error to: 1 and 2, but in a
// child, where those are the plug-in's.
int ownOutputDescriptor();
int ownErrorDescriptor();

// Leaves, in the child, text for minihost to have in a ChildCrash should the child die later
// (validate's results, before the plug-in is unloaded). Does nothing outside a child.
void noteChildResults(const std::string& results);

// Notes, in the child, what it does now, for minihost to name if the child dies; a step
// name longer than the note holds is cut. Does nothing outside a child.
void noteChildTask(ChildTask task, const char* step = "", std::uint64_t seed = 0);
// Notes, in the child, that it is still going (a render, block by block).
void noteChildAlive();

// "PLUGIN crashed while loading: FAULT", "PLUGIN crashed in STEP: FAULT", "PLUGIN ended the
// process with status 0 while running STEP", "PLUGIN did not answer for 60 s while running
// STEP, and was stopped".
std::string crashText(const std::string& plugin, const ChildCrash& crash);
// What the plug-in did, as a failed check's reason: "the plug-in crashed: FAULT", and so on.
std::string crashReason(const ChildCrash& crash);

} // namespace tactorium::minihost
