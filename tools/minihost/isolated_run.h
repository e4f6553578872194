// A command that loads the plug-in under test, run in a child process of its own, as careful
// validators do: a plug-in that crashes while it is loaded or run ends the child, and minihost,
// still there, says in one line which fault ended it and what the child was doing.
//
// POSIX: the child is a fork of minihost that carries on with the command, writes its output
// itself and ends through main as minihost would. Windows has no fork: the child is minihost's
// own executable started again with the same command line and a mark in its environment, which
// makes it run the command in its own process; it shares the standard handles.
//
// A child that ends by itself passes its exit status on. One stopped from outside (SIGINT,
// SIGTERM, SIGHUP, or SIGPIPE when its reader went away; Ctrl-C on Windows) stops minihost the
// same way: a signal sent to minihost is passed on to the child.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace minihost {

enum class Isolation { InProcess, ChildProcess };

// What the child was doing, as it last noted.
enum class ChildTask : std::uint8_t {
    None,      // nothing noted yet
    Loading,   // loading the file, calling main, reading the description
    Running,   // running a step, named in the note (validate: a check)
    Unloading, // closing the instance and unloading the file, the output written
};

struct ChildCrash {
    std::string fault; // "Bus error (SIGBUS)", "Access violation (0xC0000005)"
    ChildTask task = ChildTask::None;
    std::string step;       // the step noted with ChildTask::Running
    std::uint64_t seed = 0; // the seed noted with it
};

// Runs `command` here with InProcess, or in the child (see above) with ChildProcess, and
// answers its exit status; a child that crashed is handed to `onCrash`, whose answer is the
// status then. Only minihost's own main asks for ChildProcess: the child writes to the
// process's standard output and error, not to the streams a caller might hold.
int runIsolated(Isolation isolation, const std::function<int()>& command,
                const std::function<int(const ChildCrash&)>& onCrash, std::ostream& err);

// Notes, in the child, what it does now, for minihost to name if the child dies; a step
// name longer than the note holds is cut. Does nothing outside a child.
void noteChildTask(ChildTask task, const char* step = "", std::uint64_t seed = 0);

// "PLUGIN crashed while loading: FAULT", "PLUGIN crashed in STEP: FAULT", and so on.
std::string crashText(const std::string& plugin, const ChildCrash& crash);

} // namespace minihost
