#include "tools/minihost/command_line.h"

#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The summary and `--events -` are the same bytes in every build: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return minihost::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                    std::cerr);
}
