// describe and validate run the plug-in in a child process: a file that crashes the loader, or
// a module that crashes in main or in process, ends the child, and the program itself ends
// with status 1 and one line naming the fault (validate: the check that was running fails).
#include "tools/minihost/tests/minihost_run.h"

#include "tools/minihost/exit_status.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace minihost::testing {
namespace {

#if defined(_WIN32)
const std::string accessFault = "Access violation (0xC0000005)";
#else
const std::string accessFault = "Segmentation fault (SIGSEGV)";
#endif

// The plug-in file cut after its headers: the loader maps sections that are not there.
constexpr std::size_t truncatedLength = 3000;

std::string truncatedPlugin() {
    const std::string name = std::string("truncated_") + MINIHOST_PLUGIN;
    std::ifstream whole(MINIHOST_PLUGIN, std::ios::binary);
    std::string bytes(truncatedLength, '\0');
    whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(name, std::ios::binary).write(bytes.data(), whole.gcount());
    return besideTests(name);
}

// A sanitizer in the program would catch the fault itself and end the child with its own
// report; the signal is what minihost is to see.
void letFaultsReachTheSystem() {
#if !defined(_WIN32)
    for (const char* variable : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(variable);
        const std::string given = options != nullptr ? std::string(options) + ":" : "";
        setenv(variable, (given + "handle_segv=0:handle_sigbus=0").c_str(), 1);
    }
#endif
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(MinihostIsolation, ACrashingPluginEndsTheChildAndMinihostSaysWhy) {
    letFaultsReachTheSystem();
    const std::string truncated = truncatedPlugin();
#if defined(_WIN32)
    // The system's loader refuses the cut file before anything of it runs. A bare name is
    // loaded from the current directory.
    const std::string truncatedReason = "cannot load .\\" + truncated + " (Windows error 193)";
#else
    const std::string truncatedReason = truncated + " crashed while loading: Bus error (SIGBUS)";
#endif
    const std::string inMain = besideTests(MINIHOST_TOY_CRASHES_IN_MAIN);
    const std::string inMainReason = inMain + " crashed while loading: " + accessFault;
    const std::string inProcess = besideTests(MINIHOST_TOY_CRASHES_IN_PROCESS);
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"describe", truncated}, "", "minihost describe: " + truncatedReason + "\n"},
        {{"validate", truncated},
         "FAIL  load.export  " + truncatedReason + "\n",
         "minihost validate: " + truncatedReason + "\n"},
        {{"describe", inMain}, "", "minihost describe: " + inMainReason + "\n"},
        {{"validate", inMain},
         "FAIL  load.export  " + inMainReason + "\n",
         "minihost validate: " + inMainReason + "\n"},
        {{"validate", inProcess, "--only", "process.block-sizes"},
         "minihost validate " + inProcess +
             " --seed 1 --repeat 1 --level standard --only process.block-sizes\n"
             "FAIL  process.block-sizes  the plug-in crashed: " +
             accessFault + "\nreplay: minihost validate " + inProcess +
             " --seed 1 --only process.block-sizes\n",
         "minihost validate: " + inProcess + " crashed in process.block-sizes: " + accessFault +
             "\n"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.arguments[0] + " " + one.arguments[1]);
        const Outcome outcome = runProgram(one.arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_EQ(outcome.out, one.out);
        EXPECT_EQ(outcome.err, one.err);
    }
    std::remove(truncated.c_str());
}

// The report file holds the failure, in place of what the child had begun.
TEST(MinihostIsolation, AReportFileNamesTheCrash) {
    letFaultsReachTheSystem();
    const std::string inProcess = besideTests(MINIHOST_TOY_CRASHES_IN_PROCESS);
    const Outcome outcome =
        runProgram({"validate", inProcess, "--seed", "5", "--report", "crash_report.json", "-q"});
    EXPECT_EQ(outcome.status, exitFailedRun) << outcome.err;
    const std::string json = contents("crash_report.json");
    EXPECT_NE(json.find("\"passed\": 0,\n  \"failed\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"verdict\": \"fail\", \"reason\": \"the plug-in crashed: " + accessFault +
                        "\""),
              std::string::npos)
        << json;
    EXPECT_FALSE(std::ifstream("crash_report.json.partial").good());
    std::remove("crash_report.json");
}

// A sound plug-in, run in the child, gives what the same command gives in one process.
TEST(MinihostIsolation, ASoundPluginGivesTheSameRunAsInOneProcess) {
    const std::vector<std::string> commands[] = {
        {"describe", plugin()},
        {"validate", plugin(), "--only", "load,process.zero-blocks"},
        {"validate", besideTests(MINIHOST_TOY_EMITS_NAN), "--only", "output.finite"},
        {"describe", "no_such_file.so"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const Outcome alone = runMinihost(arguments);
        const Outcome program = runProgram(arguments);
        EXPECT_EQ(program.status, alone.status);
        EXPECT_EQ(program.out, alone.out);
        EXPECT_EQ(program.err, alone.err);
    }
}

} // namespace
} // namespace minihost::testing
