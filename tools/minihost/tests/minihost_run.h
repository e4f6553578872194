// Runs a minihost command line in the test's own process and keeps what it printed.
#pragma once

#include "tools/minihost/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace minihost::testing {

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

inline Outcome runMinihost(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = runCommandLine(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Plug-in files lie beside the test binary, in its working directory.
inline std::string besideTests(const std::string& file) {
#if defined(_WIN32)
    return file;
#else
    return "./" + file;
#endif
}

inline std::string plugin() {
    return besideTests(MINIHOST_PLUGIN);
}

} // namespace minihost::testing
