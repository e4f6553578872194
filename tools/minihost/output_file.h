// An output of a run, as named on the command line.
//
// A regular file, or a name that does not exist yet, is written under a temporary name beside
// it (FILE.partial, beside a symbolic link's target rather than the link) and renamed over it
// only once every output of the run is complete: a failed or interrupted run never leaves a
// truncated file, nor clobbers a good one. Anything else a name points at (a device, a FIFO,
// a name under /dev or /proc) is written through, in place. `-` is standard output, and so is
// a name for the very file the program's standard output is (/dev/stdout, or the file the
// shell redirected it to): writing it through a second, separate opening would overwrite what
// the program prints there, or be overwritten by it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <iosfwd>
#include <string>

namespace minihost {

class OutputFile {
  public:
    enum class Kind { Replaced, WrittenThrough, StandardOutput };

    // `standardOutput` is where `-` goes; null where an output cannot be standard output.
    OutputFile(std::string name, std::ostream* standardOutput);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Opens the output for writing, before the render, so that an output that cannot be
    // written is found before the run rather than at its end. The error gives the system's
    // reason.
    bool open(std::string& error);

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    // True when what is written lands on the program's standard output, so that nothing else
    // should be printed there.
    bool reachesStandardOutput() const { return reachesStandardOutput_; }
    // The file that is written: the temporary file, or the name itself.
    const std::string& writtenPath() const { return writtenPath_; }
    // The open file's descriptor, for a library that writes by itself (not standard output).
    int descriptor() const;

    // The first failure is kept and reported by finish.
    void write(const void* data, std::size_t size);
    // Flushes and closes; the error gives the system's reason.
    bool finish(std::string& error);
    // Gives a replaced file its final name, replacing any file there.
    bool commit(std::string& error);
    // Notes a failure found by a library that wrote through descriptor().
    void fail(int errorNumber);

  private:
    std::string reasonText(const std::string& what) const;

    std::string name_;
    std::ostream* standardOutput_;
    Kind kind_ = Kind::Replaced;
    std::string finalPath_;   // where a replaced file ends up: the name, or a link's target
    std::string writtenPath_; // what is opened
    std::FILE* file_ = nullptr;
    int partialSlot_ = -1;
    int errorNumber_ = 0; // errno of the first failure, 0 when none
    bool failed_ = false;
    bool committed_ = false;
    bool reachesStandardOutput_ = false;
};

// True when two output names reach the same file, which one run must not write twice.
bool sameOutput(const std::string& a, const std::string& b);

} // namespace minihost
