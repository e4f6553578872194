#include "tools/minihost/command_line.h"
#include "tools/minihost/exit_status.h"
#include "tools/minihost/standard_output.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

namespace {

int runMinihost(int argc, char** argv) {
    // Whatever escapes a command ends it here with a word on why, never through the runtime's
    // terminate (an abort, or status 3 on Windows, with nothing said).
    try {
        return minihost::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                        std::cerr, minihost::Isolation::ChildProcess);
    } catch (const std::bad_alloc&) {
        std::cerr << "minihost: out of memory\n";
    } catch (const std::exception& failure) {
        std::cerr << "minihost: " << failure.what() << '\n';
    }
    return minihost::exitFailedRun;
}

} // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The summary and `--events -` are the same bytes in every build: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A reader of the output that goes away is a failed write, said and cleaned up as one,
    // not a signal that ends the program with its partial files.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    minihost::occupyClosedStandardDescriptors();
    minihost::StandardOutputBuffer output;
    std::streambuf* previous = std::cout.rdbuf(&output);
    int status = runMinihost(argc, argv);
    std::cout.flush();
    std::cout.rdbuf(previous);
    // A command that failed has said why, and a lost output may be the reason it gave.
    if (output.error() != 0 && status == minihost::exitSuccess) {
        std::cerr << "minihost: cannot write standard output: " << std::strerror(output.error())
                  << '\n';
        status = minihost::exitFailedRun;
    }
    return status;
}
