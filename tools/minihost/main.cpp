#include "tools/minihost/command_line.h"
#include "tools/minihost/exit_status.h"

#include <exception>
#include <iostream>
#include <new>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The summary and `--events -` are the same bytes in every build: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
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
