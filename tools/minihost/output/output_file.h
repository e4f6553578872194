// An output of a run, as named on the command line.
//
// A regular file, or a name that does not exist yet, is written under a temporary name of its
// own in the same folder (FILE.XXXXXX.partial, made with exclusive creation, so that no other
// run shares it and no link planted under that name is followed) and renamed over the file
// only once every output of the run is complete: a failed or interrupted run never leaves a
// truncated file, nor clobbers a good one. A symbolic link is followed to its target, even one
// not made yet, which then takes the file; the link stays. The replaced file's mode is kept,
// and its owner where the caller may give it; a read-only file is refused unless forced.
// A regular file reached through /dev or /proc (/dev/shm/x, /proc/self/cwd/x) is a regular
// file like any other. Anything else a name points at (a device, a FIFO, a terminal) is
// written through, in place. `-` is standard output, and so is a name for the very file the
// program's standard output is (/dev/stdout, or the file the shell redirected it to): writing it
// through a second, separate opening would overwrite what the program prints there, or be
// overwritten by it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace tactorium::minihost {

class OutputFile {
  public:
    enum class Kind { Replaced, WrittenThrough, StandardOutput };

    // `standardOutput` is where `-` goes; null where an output cannot be standard output.
    // `force` replaces a read-only file.
    OutputFile(std::string name, std::ostream* standardOutput, bool force = false);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Opens the output for writing, before the render, so that an output that cannot be
    // written is found before the run rather than at its end. The error gives the system's
    // reason.
    bool open(std::string& error);

    const std::string& getName() const { return name; }
    Kind getKind() const { return kind; }
    // True when what is written lands on the program's standard output, so that nothing else
    // should be printed there.
    bool getReachesStandardOutput() const { return reachesStandardOutput; }
    // The file that is written: the temporary file, or the name itself.
    const std::filesystem::path& getWrittenPath() const { return writtenPath; }
    // The open file's descriptor, for a library that writes by itself (not standard output).
    int descriptor() const;

    // True when the open output can be sought in: a file, not a pipe, a terminal or standard
    // output.
    bool seekable() const;

    // The first failure is kept and reported by finish.
    void write(const void* data, std::size_t size);
    // True once a write has failed: the run can stop, its output lost.
    bool getFailed() const { return failed; }
    // "cannot write NAME: REASON", for a failure found on the way.
    std::string failureText() const;
    // Flushes and closes; the error gives the system's reason.
    bool finish(std::string& error);
    // Hands a complete replaced file over to take its final name with the run's other
    // outputs, once the run has succeeded (see partial_files.h); until then the file it
    // replaces stays as it was.
    bool commit(std::string& error);
    // Notes a failure found by a library that wrote through descriptor().
    void fail(int code);

  private:
    bool openTemporary(bool replacing, std::string& error);
    std::string shownName() const;

    std::string name;
    std::ostream* standardOutput;
    bool force;
    Kind kind = Kind::Replaced;
    std::filesystem::path finalPath; // where a replaced file ends up: the name, or a link's target
    std::filesystem::path writtenPath; // what is opened
    std::FILE* file = nullptr;
    int partialSlot = -1;
    int errorNumber = 0; // errno of the first failure, 0 when none
    bool failed = false;
    bool committed = false;
    bool reachesStandardOutput = false;
};

// True for `-` and for a name of the file that is the program's standard output.
bool namesStandardOutput(const std::string& name);

// True when two output names reach the same file, which one run must not write twice:
// the same name, a link and its target (made or not), or two names for standard output.
bool sameOutput(const std::string& a, const std::string& b);

// True when the output `output` would be the file `input` that the run reads (the plug-in, a
// script): by device and inode, links followed, or by name where it is not made yet.
bool readsSameFile(const std::string& output, const std::string& input);

} // namespace tactorium::minihost
