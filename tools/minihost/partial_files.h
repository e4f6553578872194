// The temporary files of a run's outputs, removed if the program is interrupted or terminated
// (SIGINT, SIGTERM) while they are being written, so that a stopped render leaves no
// FILE.partial behind. Only the removal runs in the signal handler, which then ends the
// program by the same signal.
#pragma once

#include <string>

namespace minihost {

// Takes note of a temporary file; the answer is its slot, or -1 when every slot is taken (a
// run has at most a few outputs) or the name is too long to keep.
int notePartialFile(const std::string& path);
// Forgets a slot, once its file is renamed or removed.
void forgetPartialFile(int slot);

} // namespace minihost
