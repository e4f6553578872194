// Progress of a long run on standard error, for a person watching a terminal: one line,
// rewritten in place at most a few times a second, and erased at the end. Nothing is shown
// when standard error is not a terminal (a log, a pipe, a test) or with --quiet, so that what
// a script reads never holds it.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

namespace tactorium::minihost {

// True when the program's standard error is a terminal.
bool standardErrorIsTerminal();

class Progress {
  public:
    // `shown` false makes every call do nothing.
    Progress(std::ostream& err, bool shown, std::string prefix);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // `done` of `total`, with words on what is done; cheap when called often.
    void update(double done, double total, const std::string& words);
    // Erases the line.
    void finish();

  private:
    std::ostream& err;
    bool shown;
    std::string prefix;
    bool drawn = false;
    std::size_t width = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last;
};

} // namespace tactorium::minihost
