// The temporary files of a run's outputs, removed if a signal ends the program while they are
// being written (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the others whose default is to end it),
// so that a stopped render leaves no partial file behind. Only the removal runs in the signal
// handler, which then ends the program by the same signal.
#pragma once

#include <filesystem>

namespace tactorium::minihost {

// Takes note of a temporary file; the answer is its slot, or -1 when every slot is taken (a
// run has at most a few outputs) or the name is too long to keep.
int notePartialFile(const std::filesystem::path& path);
// Forgets a slot, once its file is renamed or removed.
void forgetPartialFile(int slot);
// Who is told of each file noted, with its slot, and of each slot forgotten (a null path): a
// child run, which keeps them where minihost can remove them if the child dies. None until one
// is set.
using PartialFileWatcher = void (*)(int slot, const std::filesystem::path* path);
void watchPartialFiles(PartialFileWatcher watcher);
// Removes every temporary file noted, from any thread or handler: for a program ended by
// other means than a signal (a Windows child whose minihost went away).
void removePartialFiles();
// Windows: Ctrl-C, Ctrl-Break and a closed console remove the temporary files and end the
// program with the status a shell gives one ended by SIGINT (130) or SIGHUP (129). Nothing
// elsewhere, where the signals do that.
void removePartialFilesOnControl();

} // namespace tactorium::minihost
