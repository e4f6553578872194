// Runs a minihost command line in the test's own process, or the program itself, and keeps
// what it printed.
#pragma once

#include "tools/minihost/cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace tactorium::minihost::testing {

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

// The whole of a file, empty when there is none.
inline std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

// The temporary files of an output named `name` in the current directory: NAME.XXXXXX.partial.
inline std::vector<std::string> partialFilesOf(const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = ".partial";
        if (file.size() > name.size() + suffix.size() && file.rfind(name + ".", 0) == 0 &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(file);
        }
    }
    return found;
}

// Runs the program itself, built beside the tests, through the shell. The status is the
// program's exit status, or the shell's 128 and more when a signal ended it.
inline Outcome runProgram(const std::vector<std::string>& arguments) {
    const std::string errorFile = "program_stderr.txt";
#if defined(_WIN32)
    std::string command = "minihost.exe";
#else
    std::string command = "./minihost";
#endif
    for (const std::string& argument : arguments) {
        command += " " + argument;
    }
    command += " 2>" + errorFile;
#if defined(_WIN32)
    // Wide, so that the names in it reach the program as they are.
    const std::wstring wide =
        std::filesystem::path(std::u8string(command.begin(), command.end())).wstring();
    FILE* pipe = _wpopen(wide.c_str(), L"rb");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    Outcome outcome;
    if (pipe == nullptr) {
        outcome.status = -1;
        return outcome;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        outcome.out.append(buffer, got);
    }
#if defined(_WIN32)
    outcome.status = _pclose(pipe);
#else
    constexpr int shellSignalStatus = 128;
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? shellSignalStatus + WTERMSIG(status)
                                           : -1;
#endif
    std::ifstream error(errorFile, std::ios::binary);
    outcome.err.assign(std::istreambuf_iterator<char>(error), std::istreambuf_iterator<char>());
    error.close();
    std::remove(errorFile.c_str());
#if defined(_WIN32)
    // Standard error stays in text mode in the Windows build: CR before each LF.
    outcome.err.erase(std::remove(outcome.err.begin(), outcome.err.end(), '\r'), outcome.err.end());
#endif
    return outcome;
}

} // namespace tactorium::minihost::testing
