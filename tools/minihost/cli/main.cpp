#include "tools/minihost/cli/command_line.h"
#include "tools/minihost/output/standard_output.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/partial_files.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <csignal>
#endif

namespace {

// The arguments as UTF-8 text. Windows hands a program its command line in the system's code
// page, which holds few letters; minihost reads it wide instead, so that any file name works.
std::vector<std::string> argumentsOf(int argc, char** argv) {
#if defined(_WIN32)
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) {
            const int length =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
            text.resize(text.size() - 1);
            arguments.push_back(std::move(text));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

int runMinihost(int argc, char** argv, std::ostream& out) {
    // Whatever escapes a command ends it here with a word on why, never through the runtime's
    // terminate (an abort, or status 3 on Windows, with nothing said).
    try {
        return tactorium::minihost::runCommandLine(argumentsOf(argc, argv), out, std::cerr,
                                                   tactorium::minihost::Isolation::ChildProcess);
    } catch (const std::bad_alloc&) {
        std::cerr << "minihost: out of memory\n";
    } catch (const std::exception& failure) {
        std::cerr << "minihost: " << failure.what() << '\n';
    }
    return tactorium::minihost::exitFailedRun;
}

} // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The summary and `--events -` are the same bytes in every build: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A reader of the output that goes away is a failed write, said and cleaned up as one,
    // not a signal that ends the program with its partial files; so is a file grown past the
    // size limit (ulimit -f), which is minihost's own output, not the plug-in's fault.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    tactorium::minihost::occupyClosedStandardDescriptors();
    tactorium::minihost::removePartialFilesOnControl();
    // minihost's own stream, not std::cout, which a plug-in written in C++ shares. Standard
    // error is written to minihost's own descriptor too, each line at once, as std::cerr is.
    tactorium::minihost::StandardOutputBuffer output;
    std::ostream out(&output);
    tactorium::minihost::StandardOutputBuffer error(tactorium::minihost::ownErrorDescriptor);
    std::streambuf* previousError = std::cerr.rdbuf(&error);
    int status = runMinihost(argc, argv, out);
    out.flush();
    // A command that failed has said why, and a lost output may be the reason it gave.
    if (output.getError() != 0 && status == tactorium::minihost::exitSuccess) {
        std::cerr << "minihost: cannot write standard output: " << std::strerror(output.getError())
                  << '\n';
        status = tactorium::minihost::exitFailedRun;
    }
    std::cerr.flush();
    std::cerr.rdbuf(previousError);
    return status;
}
