/*
 * Carries the bytes of one named output to a temporary file that later takes the name, straight
 * into a device or FIFO, or into the caller's stream for standard output. open chooses among these
 * and records the choice in kind, which later calls branch on. The order is open, then write or a
 * library using descriptor(), then finish, then commit. Failures found while writing gather in
 * failed and errorNumber, and finish reports them. Until commit hands the temporary file over, the
 * destructor removes it.
 */
#include "tools/minihost/output/output_file.h"

#include "tools/minihost/output/standard_output.h"
#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/process/partial_files.h"
#include "tools/minihost/text/file_name.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

namespace fs = std::filesystem;

constexpr char standardOutputName[] = "-";

// Links followed from a name before it counts as a loop, as the system counts them.
constexpr int linkHops = 40;

// The longest file name a folder takes where the system does not say.
constexpr std::size_t usualNameLimit = 255;

constexpr char temporarySuffix[] = ".partial";
constexpr std::size_t uniqueLength = 6;
// Names taken by other files before one is free: beyond that, something else is wrong.
constexpr int creationAttempts = 100;

// Names in these trees reach a file through the system's own objects (/proc/self/cwd, a
// process's descriptors), which are not the same from one process to another: a file there
// is put in place under the name it has outside them.
bool systemTree(const fs::path& path) {
    // The closing slash in both prefixes keeps a folder such as /development from matching /dev/.
    const std::u8string text = path.generic_u8string();
    return text.starts_with(u8"/dev/") || text.starts_with(u8"/proc/");
}

bool sameAsStandardOutput(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return false;
#else
    struct stat named {};
    struct stat standard {};
    return stat(name.c_str(), &named) == 0 && fstat(ownOutputDescriptor(), &standard) == 0 &&
           named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
#endif
}

// The file a name ends at: each symbolic link on the way followed to its target, which need
// not exist yet. ELOOP for a chain that does not end.
fs::path linkTarget(const fs::path& name, std::error_code& code) {
    fs::path current = name;
    for (int hop = 0; hop < linkHops; ++hop) {
        std::error_code ignored;
        // A name that is missing or is no link ends the walk, so a dangling link yields the path
        // its target would have.
        if (!fs::is_symlink(fs::symlink_status(current, ignored))) {
            return current;
        }
        const fs::path target = fs::read_symlink(current, code);
        if (code) {
            return current;
        }
        // A relative target is read from the link's own folder, not the current one: out/a
        // pointing to ../b gives out/../b.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    code = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return current;
}

// Puts a path in a form that can be compared by text even when the file is not made yet: links in
// the part that exists are resolved and the rest is only normalized. If resolving fails, the
// absolute path is normalized by text alone.
fs::path comparable(const fs::path& path) {
    std::error_code code;
    const fs::path absolute = fs::absolute(path, code);
    const fs::path resolved = fs::weakly_canonical(absolute, code);
    return code ? absolute.lexically_normal() : resolved;
}

std::size_t nameLimit(const fs::path& folder) {
#if defined(_WIN32)
    (void)folder;
    return usualNameLimit;
#else
    // An empty folder means the name had none, so the current folder is asked. pathconf answers -1
    // both on failure and for no limit, and either way the usual limit serves.
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : usualNameLimit;
#endif
}

// FILE.XXXXXX.partial, FILE cut where the whole would not fit the folder.
std::string temporaryName(const std::string& file, std::size_t limit, std::mt19937_64& random) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string unique = ".";
    for (std::size_t i = 0; i < uniqueLength; ++i) {
        unique += letters[random() % (sizeof letters - 1)];
    }
    unique += temporarySuffix;
    // The ending takes 15 characters, a dot, six letters or digits and .partial, so a limit of 255
    // leaves 240 for the file's name. The other branch keeps one character and stops the unsigned
    // subtraction from wrapping.
    const std::size_t room = limit > unique.size() ? limit - unique.size() : 1;
    return file.substr(0, room) + unique;
}

std::mt19937_64 seededRandom() {
    std::random_device device;
    return std::mt19937_64((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

bool readOnly(const fs::path& path) {
    std::error_code code;
    const fs::perms perms = fs::status(path, code).permissions();
    const fs::perms writable =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // A file with no write bit at all counts as read-only even for a user, such as root, whom
    // access would let write.
    if (!code && (perms & writable) == fs::perms::none) {
        return true;
    }
#if defined(_WIN32)
    return false;
#else
    // Only EACCES counts here; other reasons are left for the opening itself to report.
    return access(path.c_str(), W_OK) != 0 && errno == EACCES;
#endif
}

#if defined(_WIN32)
// openTemporary reads errno on every system, so the Windows errors are mapped to it. EEXIST
// matters most: it is the one value that makes openTemporary try another name.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}
#endif

int createExclusive(const fs::path& path, bool replacing) {
#if defined(_WIN32)
    (void)replacing;
    // Open for deletion as well, so that a program ended by Ctrl-C, or a child whose minihost
    // went away, can remove it while it is still open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    // The descriptor owns the handle only once the call succeeds, so on failure the handle is
    // closed here. errno is set after CloseHandle so that nothing in between changes it.
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EIO;
    }
    return descriptor;
#else
    // Owner-only while it is written when it replaces a file, whose mode it takes next.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  replacing ? 0600 : 0666);
#endif
}

// The replaced file's owner first, since a change of owner clears the set-id bits of the mode.
void keepOwnerAndMode(int descriptor, const fs::path& replaced) {
#if defined(_WIN32)
    (void)descriptor;
    (void)replaced;
#else
    struct stat old {};
    if (stat(replaced.c_str(), &old) != 0) {
        return;
    }
    // Giving a file to another owner usually takes privileges. Where that is refused, the group
    // alone is tried, with -1 leaving the owner as it is.
    if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly =
            fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
    // also holds.
    fchmod(descriptor, old.st_mode & 07777);
#endif
}

// Append mode leaves what is already there and adds after it, with no truncation.
std::FILE* openThrough(const fs::path& path) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

} // namespace

bool namesStandardOutput(const std::string& name) {
    return name == standardOutputName || sameAsStandardOutput(name);
}

OutputFile::OutputFile(std::string name, std::ostream* standardOutput, bool force)
    : name(std::move(name)), standardOutput(standardOutput), force(force) {}

OutputFile::~OutputFile() {
    if (file != nullptr) {
        std::fclose(file);
    }
    // A file handed over is the business of whoever puts it in place.
    if (committed) {
        return;
    }
    // writtenPath is empty when no temporary file was made, and for a device or FIFO it is the
    // user's own name, which must not be removed. The slot is forgotten after the removal, so an
    // interruption in between still finds the file noted.
    if (kind == Kind::Replaced && !writtenPath.empty()) {
        std::error_code ignored;
        fs::remove(writtenPath, ignored);
    }
    forgetPartialFile(partialSlot);
}

std::string OutputFile::shownName() const {
    return kind == Kind::StandardOutput ? "standard output" : name;
}

bool OutputFile::open(std::string& error) {
    reachesStandardOutput = namesStandardOutput(name);
    // Without a stream the name goes on to be opened as a file, while reachesStandardOutput stays
    // set for callers to ask.
    if (reachesStandardOutput && standardOutput != nullptr) {
        kind = Kind::StandardOutput;
        return true;
    }
    const fs::path named = filePath(name);
    std::error_code code;
    const fs::path target = linkTarget(named, code);
    if (code) {
        error = "cannot write " + name + ": " + code.message();
        return false;
    }
    const fs::file_status status = fs::status(target, code);
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) {
        kind = Kind::WrittenThrough;
        finalPath = named;
        writtenPath = named;
        // A FIFO opened for writing waits here for its reader, as any writer would.
        file = openThrough(named);
        if (file == nullptr) {
            errorNumber = errno;
            error = failureText();
            return false;
        }
        return true;
    }
    kind = Kind::Replaced;
    // Run from /home/me, /proc/self/cwd/x becomes /home/me/x here. Other targets stay as the links
    // gave them.
    finalPath = systemTree(fs::absolute(target, code)) ? comparable(target) : target;
    return openTemporary(exists, error);
}

bool OutputFile::openTemporary(bool replacing, std::string& error) {
    // A rename needs write permission on the folder, not on the file it replaces, so the file's
    // own protection has to be checked here.
    if (replacing && !force && readOnly(finalPath)) {
        error = "cannot write " + name + ": the file is read-only (--force replaces it)";
        return false;
    }
    const fs::path folder = finalPath.parent_path();
    const std::string baseName = fileName(finalPath.filename());
    const std::size_t limit = nameLimit(folder);
    std::mt19937_64 random = seededRandom();
    int descriptor = -1;
    for (int attempt = 0; attempt < creationAttempts && descriptor < 0; ++attempt) {
        writtenPath = folder / filePath(temporaryName(baseName, limit, random));
        descriptor = createExclusive(writtenPath, replacing);
        // Only a taken name is worth another try; a missing folder or a full disk would fail the
        // same way again. After the last attempt errno still holds EEXIST, which becomes the
        // reason given.
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        errorNumber = errno;
        // The last name tried may belong to another run's file, so it is cleared to keep the
        // destructor from removing that file.
        writtenPath.clear();
        error = failureText();
        return false;
    }
    partialSlot = notePartialFile(writtenPath);
    // Without a slot an interrupted program could not remove the file, so the output is given up
    // and the file closed and removed at once.
    if (partialSlot < 0) {
#if defined(_WIN32)
        _close(descriptor);
#else
        ::close(descriptor);
#endif
        std::error_code ignored;
        fs::remove(writtenPath, ignored);
        writtenPath.clear();
        errorNumber = ENAMETOOLONG;
        error = failureText();
        return false;
    }
    if (replacing) {
        keepOwnerAndMode(descriptor, finalPath);
    }
#if defined(_WIN32)
    file = _fdopen(descriptor, "wb");
#else
    file = fdopen(descriptor, "wb");
#endif
    if (file == nullptr) {
        errorNumber = errno;
        error = failureText();
        return false;
    }
    return true;
}

// Answers -1 before open, after finish and for standard output. Bytes written through it bypass
// the FILE's buffer, so they can land ahead of bytes given to write earlier.
int OutputFile::descriptor() const {
    return file != nullptr ? fileno(file) : -1;
}

bool OutputFile::seekable() const {
    if (kind == Kind::StandardOutput || file == nullptr) {
        return false;
    }
#if defined(_WIN32)
    // Seeking by zero from the current position tests the file without moving it. Windows is also
    // asked for the file type, since a seek that succeeds does not prove a disk file.
    return _lseeki64(fileno(file), 0, SEEK_CUR) >= 0 &&
           GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fileno(file)))) == FILE_TYPE_DISK;
#else
    return lseek(fileno(file), 0, SEEK_CUR) >= 0;
#endif
}

void OutputFile::write(const void* data, std::size_t size) {
    if (failed || size == 0) {
        return;
    }
    if (kind == Kind::StandardOutput) {
        // Cleared so that streamError cannot pick up an errno left by some earlier call.
        errno = 0;
        standardOutput->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!*standardOutput) {
            fail(streamError(*standardOutput));
        }
        return;
    }
    // fwrite mostly fills a buffer, so a full disk may show only when finish flushes it.
    if (std::fwrite(data, 1, size, file) != size) {
        fail(errno);
    }
}

void OutputFile::fail(int code) {
    // A later error is often a consequence of the first, so it does not replace the reason kept.
    if (!failed) {
        failed = true;
        errorNumber = code;
    }
}

std::string OutputFile::failureText() const {
    return "cannot write " + shownName() +
           (errorNumber != 0 ? ": " + std::string(std::strerror(errorNumber)) : "");
}

bool OutputFile::finish(std::string& error) {
    if (kind == Kind::StandardOutput) {
        if (!failed) {
            errno = 0;
            standardOutput->flush();
            if (!*standardOutput) {
                fail(streamError(*standardOutput));
            }
        }
    } else if (file != nullptr) {
        // The file is flushed and closed even after a failed write, and both results count, since
        // buffered bytes can still be lost here.
        if (std::fflush(file) != 0) {
            fail(errno);
        }
        if (std::fclose(file) != 0) {
            fail(errno);
        }
        // fclose ends the stream even when it fails, so the pointer is dropped to keep the
        // destructor from closing it twice.
        file = nullptr;
    }
    if (failed) {
        error = failureText();
        return false;
    }
    return true;
}

// Does not look at failed, so it is to be called only after finish has returned true. If the
// handing over fails, committed stays false and the destructor still removes the temporary file.
bool OutputFile::commit(std::string& error) {
    if (kind != Kind::Replaced) {
        return true;
    }
    if (!handOverPartialFile(partialSlot, finalPath, name)) {
        errorNumber = ENAMETOOLONG;
        error = failureText();
        return false;
    }
    committed = true;
    return true;
}

bool sameOutput(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const bool standardA = namesStandardOutput(a);
    const bool standardB = namesStandardOutput(b);
    // When just one of the two is standard output they differ; when both are, they are the same
    // however they are spelled.
    if (standardA || standardB) {
        return standardA && standardB;
    }
    return readsSameFile(a, b);
}

bool readsSameFile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    std::error_code code;
    const fs::path first = linkTarget(filePath(a), code);
    const fs::path second = linkTarget(filePath(b), code);
    // Compares the files themselves, which also catches hard links, but needs them to exist. For
    // out.wav and ./out.wav, neither made yet, the comparison of resolved paths below finds the
    // match.
    if (fs::equivalent(first, second, code)) {
        return true;
    }
    return comparable(first) == comparable(second);
}

} // namespace tactorium::minihost
