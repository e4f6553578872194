/*
 * Output goes to a sibling path ending in ".partial", which commit renames over the final one and
 * the destructor deletes unless a commit succeeded.
 */
#include "tools/minihost/replaced_file.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace minihost {

ReplacedFile::ReplacedFile(std::string path)
    : path_(std::move(path)), temporaryPath_(path_ + ".partial") {}

ReplacedFile::~ReplacedFile() {
    if (!committed_) {
        std::remove(temporaryPath_.c_str());
    }
}

bool ReplacedFile::commit(std::string& error) {
#if defined(_WIN32)
    const bool renamed =
        MoveFileExA(temporaryPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool renamed = std::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
#endif
    if (!renamed) {
        error = "cannot write " + path_;
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace minihost
