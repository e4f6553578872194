/*
 * Sends bytes to a temporary file, to an existing object such as a device, or to an output stream,
 * and gives the temporary file its final name at the end. open picks the route, write or
 * descriptor() feeds it, finish flushes and closes, and commit renames, in that order. The first
 * failure stays in the object, so later writes are skipped and finish reports it. While a
 * temporary file is pending, it is also noted in the partial-file table, whose signal handler can
 * remove it.
 */
#include "tools/minihost/output_file.h"

#include "tools/minihost/partial_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace minihost {

namespace {

namespace fs = std::filesystem;

constexpr char standardOutputName[] = "-";

// Names in these trees are the system's own objects (devices, a process's descriptors),
// which a rename would replace rather than write.
bool systemTree(const fs::path& path) {
    // Searching backwards from position 0 tests the prefix alone; the closing slash keeps
    // /devices/a from matching /dev/.
    const std::string text = path.generic_string();
    return text.rfind("/dev/", 0) == 0 || text.rfind("/proc/", 0) == 0;
}

bool sameAsStandardOutput(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return false;
#else
    // Device and inode together identify a file whatever its name. A name that does not exist
    // fails stat and so does not match.
    struct stat named {};
    struct stat standard {};
    return stat(name.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
           named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
#endif
}

} // namespace

OutputFile::OutputFile(std::string name, std::ostream* standardOutput)
    : name_(std::move(name)), standardOutput_(standardOutput) {}

OutputFile::~OutputFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    // An empty path means open was not called or failed, so there is nothing of this object's to
    // remove. Removal comes before the slot is released, so that a signal in between still finds
    // the path listed.
    if (kind_ == Kind::Replaced && !writtenPath_.empty() && !committed_) {
        std::remove(writtenPath_.c_str());
    }
    forgetPartialFile(partialSlot_);
}

bool OutputFile::open(std::string& error) {
    reachesStandardOutput_ = name_ == standardOutputName || sameAsStandardOutput(name_);
    if (reachesStandardOutput_ && standardOutput_ != nullptr) {
        kind_ = Kind::StandardOutput;
        return true;
    }
    std::error_code code;
    const fs::file_status status = fs::status(name_, code);
    const bool exists = fs::exists(status);
    const fs::path absolute = fs::absolute(name_, code);
    // Both the name as given and its resolved form are tested: a link elsewhere may lead into
    // /dev, and a name under /dev may resolve to somewhere else.
    if ((exists && !fs::is_regular_file(status)) || systemTree(absolute) ||
        systemTree(fs::weakly_canonical(absolute, code))) {
        kind_ = Kind::WrittenThrough;
        finalPath_ = name_;
        writtenPath_ = name_;
    } else {
        kind_ = Kind::Replaced;
        // canonical needs an existing path, so a new name is used as it is. Links are resolved
        // because renaming onto a link would replace the link itself.
        const fs::path target = exists ? fs::canonical(name_, code) : fs::path(name_);
        finalPath_ = code ? name_ : target.string();
        writtenPath_ = finalPath_ + ".partial";
    }
    // A FIFO opened for writing waits here for its reader, as any writer would.
    file_ = std::fopen(writtenPath_.c_str(), kind_ == Kind::Replaced ? "wb" : "ab");
    if (file_ == nullptr) {
        errorNumber_ = errno;
        const std::string reason = std::strerror(errorNumber_);
        if (kind_ == Kind::Replaced) {
            // Clearing the path keeps the destructor from removing a file this object never
            // opened.
            writtenPath_.clear();
        }
        error = "cannot write " + name_ + ": " + reason;
        return false;
    }
    if (kind_ == Kind::Replaced) {
        partialSlot_ = notePartialFile(writtenPath_);
    }
    return true;
}

int OutputFile::descriptor() const {
    return file_ != nullptr ? fileno(file_) : -1;
}

void OutputFile::write(const void* data, std::size_t size) {
    if (failed_ || size == 0) {
        return;
    }
    if (kind_ == Kind::StandardOutput) {
        standardOutput_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        failed_ = !*standardOutput_;
        return;
    }
    if (std::fwrite(data, 1, size, file_) != size) {
        fail(errno);
    }
}

void OutputFile::fail(int errorNumber) {
    if (!failed_) {
        failed_ = true;
        errorNumber_ = errorNumber;
    }
}

std::string OutputFile::reasonText(const std::string& what) const {
    return what + " " + name_ +
           (errorNumber_ != 0 ? ": " + std::string(std::strerror(errorNumber_)) : "");
}

bool OutputFile::finish(std::string& error) {
    if (kind_ == Kind::StandardOutput) {
        standardOutput_->flush();
        failed_ = failed_ || !*standardOutput_;
    } else if (file_ != nullptr) {
        // fwrite may only have filled the buffer, so a full disk can first show here or at the
        // close.
        if (std::fflush(file_) != 0) {
            fail(errno);
        }
        if (std::fclose(file_) != 0) {
            fail(errno);
        }
        // fclose ends the stream even when it fails; a second close by the destructor would be
        // invalid.
        file_ = nullptr;
    }
    if (failed_) {
        error = reasonText("cannot write");
        return false;
    }
    return true;
}

// Expects finish to have succeeded: before it, the end of the data may still be in the buffer. The
// other kinds already wrote to their destination and have nothing to rename.
bool OutputFile::commit(std::string& error) {
    if (kind_ != Kind::Replaced) {
        return true;
    }
#if defined(_WIN32)
    const bool renamed =
        MoveFileExA(writtenPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    // MoveFileExA does not report its reason through errno, so any failure is given as EACCES.
    const int reason = renamed ? 0 : EACCES;
#else
    const bool renamed = std::rename(writtenPath_.c_str(), finalPath_.c_str()) == 0;
    const int reason = renamed ? 0 : errno;
#endif
    if (!renamed) {
        errorNumber_ = reason;
        error = reasonText("cannot write");
        return false;
    }
    committed_ = true;
    forgetPartialFile(partialSlot_);
    partialSlot_ = -1;
    return true;
}

bool sameOutput(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    if (a == standardOutputName || b == standardOutputName) {
        return false;
    }
    std::error_code code;
    if (fs::equivalent(a, b, code)) {
        return true;
    }
    // equivalent needs existing files, so names not yet made are compared as resolved paths: in
    // /work, a.wav and ./a.wav both become /work/a.wav.
    const fs::path first = fs::weakly_canonical(fs::absolute(a, code), code);
    const fs::path second = fs::weakly_canonical(fs::absolute(b, code), code);
    // A failed resolution gives an empty path, and two failures must not count as a match.
    return !first.empty() && first == second;
}

} // namespace minihost
