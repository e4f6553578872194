// The temporary files of a run's outputs. Each is noted while it is written, removed if a
// signal ends the program meanwhile (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the others whose
// default is to end it), and, once complete, handed over to be put in place: every output of
// a run takes its name together, once the whole run has succeeded, in the process that
// started it (a child run hands its files to minihost, which outlives the plug-in). Only the
// removal runs in a signal handler, which then ends the program by the same signal.
//
// Names are kept as they were given, relative to the folder minihost started in, so that a
// plug-in that changes the current folder moves none, and a folder whose path is longer than
// the system takes whole still has its files removed.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace tactorium::minihost {

constexpr int partialSlotCount = 8;
constexpr std::size_t partialPathLimit = 4096;
constexpr std::size_t partialNameLimit = 256;

// One temporary file: where it is written and, once handed over, where it goes. The flags are
// lock-free atomics, read by a signal handler, by the child's watch on minihost (a thread of its
// own) and by minihost across the shared memory; a path is complete before its flag is set.
struct PartialSlot {
    std::atomic<int> used;
    std::atomic<int> handedOver;
    std::filesystem::path::value_type path[partialPathLimit];
    std::filesystem::path::value_type finalPath[partialPathLimit];
    char shownName[partialNameLimit]; // the output as the user named it, for messages
};

// Every slot zero is an empty table, as shared memory is handed over.
struct PartialFileTable {
    PartialSlot slots[partialSlotCount];
};

// Keeps the notes in `table` from now on (memory shared with a child run), or in the
// process's own table again with null.
void usePartialFileTable(PartialFileTable* table);

// Takes note of a temporary file; the answer is its slot, or -1 when every slot is taken (a
// run has at most a few outputs) or the name is too long to keep.
int notePartialFile(const std::filesystem::path& path);
// Forgets a slot, once its file is removed.
void forgetPartialFile(int slot);
// The file in `slot` is complete: it is to take the name `finalPath` once the run has
// succeeded. False when it cannot be kept (a name too long).
bool handOverPartialFile(int slot, const std::filesystem::path& finalPath,
                         const std::string& shownName);
// Puts every file handed over in place, all or none: a file each replaces is kept aside
// (a second link to it) until every new one has its name, and put back if one fails. A file
// that cannot be kept aside (a file system without links, a mount point) is replaced last,
// so that it is the only one that cannot be put back. Every other noted file is removed;
// the table is empty afterwards. The error is "cannot write NAME: REASON".
bool placeHandedOverFiles(std::string& error);
// Removes every noted file, handed over or not, and empties the table: a run that failed.
void discardPartialFiles();
// Removes every temporary file noted, from any thread or handler: for a program ended by
// other means than a signal (a Windows child whose minihost went away).
void removePartialFiles();
// Windows: Ctrl-C, Ctrl-Break and a closed console remove the temporary files and end the
// program with the status a shell gives one ended by SIGINT (130) or SIGHUP (129). Nothing
// elsewhere, where the signals do that.
void removePartialFilesOnControl();

} // namespace tactorium::minihost
