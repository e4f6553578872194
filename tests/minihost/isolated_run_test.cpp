// describe, validate and render run the plug-in in a child process: a file that crashes the
// loader, or a module that crashes, ends the process or hangs in main or in process, ends the
// child, and the program itself ends with status 1 and one line naming what the plug-in did
// (validate: the check that was running fails), with no partial file left.
#include "tests/minihost/minihost_run.h"

#include "tools/minihost/process/exit_status.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>

namespace tactorium::minihost::testing {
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

// A run of minihost on a failing plug-in: what it prints, each of its lines whole.
struct FailedRun {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
};

void expectFailedRuns(std::span<const FailedRun> runs) {
    for (const FailedRun& run : runs) {
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1]);
        const Outcome outcome = runProgram(run.arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_EQ(outcome.out, run.out);
        EXPECT_EQ(outcome.err, run.err);
    }
}

// The first and the last line of a validate run of process.block-sizes alone that failed.
std::string blockSizesHeader(const std::string& plugin) {
    return "minihost validate " + plugin +
           " --seed 1 --repeat 1 --level standard --only process.block-sizes\n";
}

std::string blockSizesReplay(const std::string& plugin) {
    return "replay: minihost validate " + plugin + " --seed 1 --only process.block-sizes\n";
}

// The closing tally of a run that ended at its one failure.
const std::string oneFailed = "0 passed, 1 failed\n";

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
    const FailedRun runs[] = {
        {{"describe", truncated}, "", "minihost describe: " + truncatedReason + "\n"},
        {{"validate", truncated},
         "FAIL  load.export  " + truncatedReason + "\n" + oneFailed,
         "minihost validate: " + truncatedReason + "\n"},
        {{"describe", inMain}, "", "minihost describe: " + inMainReason + "\n"},
        {{"validate", inMain},
         "FAIL  load.export  " + inMainReason + "\n" + oneFailed,
         "minihost validate: " + inMainReason + "\n"},
        {{"validate", inProcess, "--only", "process.block-sizes"},
         blockSizesHeader(inProcess) + "FAIL  process.block-sizes  the plug-in crashed: " +
             accessFault + "\n" + blockSizesReplay(inProcess) + oneFailed,
         "minihost validate: " + inProcess + " crashed in process.block-sizes: " + accessFault +
             "\n"},
    };
    expectFailedRuns(runs);
    std::remove(truncated.c_str());
}

// A plug-in that ends its process by itself, by any status, or stops answering, is a failure
// of the plug-in, as a crash is.
TEST(MinihostIsolation, APluginThatEndsItsProcessOrHangsFails) {
    const std::string exitsInMain = besideTests(MINIHOST_TOY_EXITS_IN_MAIN);
    const std::string exitsInProcess = besideTests(MINIHOST_TOY_EXITS_IN_PROCESS);
    const std::string hangsInMain = besideTests(MINIHOST_TOY_HANGS_IN_MAIN);
    const std::string hangsInProcess = besideTests(MINIHOST_TOY_HANGS_IN_PROCESS);
    const FailedRun runs[] = {
        {{"describe", exitsInMain},
         "",
         "minihost describe: " + exitsInMain + " ended the process with status 0 while loading\n"},
        {{"validate", exitsInMain},
         "FAIL  load.export  " + exitsInMain + " ended the process with status 0 while loading\n" +
             oneFailed,
         "minihost validate: " + exitsInMain + " ended the process with status 0 while loading\n"},
        {{"validate", exitsInProcess, "--only", "process.block-sizes"},
         blockSizesHeader(exitsInProcess) +
             "FAIL  process.block-sizes  the plug-in ended the process with status 42\n" +
             blockSizesReplay(exitsInProcess) + oneFailed,
         "minihost validate: " + exitsInProcess +
             " ended the process with status 42 while running process.block-sizes\n"},
        {{"describe", hangsInMain, "--timeout", "0.5"},
         "",
         "minihost describe: " + hangsInMain +
             " did not answer for 0.5 s while loading, and was stopped\n"},
        {{"validate", hangsInProcess, "--only", "process.block-sizes", "--timeout", "0.5"},
         blockSizesHeader(hangsInProcess) +
             "FAIL  process.block-sizes  the plug-in did not answer for 0.5 s\n" +
             blockSizesReplay(hangsInProcess) + oneFailed,
         "minihost validate: " + hangsInProcess +
             " did not answer for 0.5 s while running process.block-sizes, and was stopped\n"},
    };
    expectFailedRuns(runs);
}

// render runs the plug-in in a child as well: whatever ends the child leaves no output file and
// no partial file, only the line that says what the plug-in did.
TEST(MinihostIsolation, ARenderOfAFailingPluginLeavesNoFile) {
    letFaultsReachTheSystem();
    const std::string truncated = truncatedPlugin();
    const std::string crashes = besideTests(MINIHOST_TOY_CRASHES_IN_PROCESS);
    const std::string exits = besideTests(MINIHOST_TOY_EXITS_IN_PROCESS);
    const std::string hangs = besideTests(MINIHOST_TOY_HANGS_IN_PROCESS);
    struct Case {
        std::string plugin;
        std::vector<std::string> options;
        std::string err;
    };
    std::vector<Case> cases = {
        {crashes, {}, crashes + " crashed in render: " + accessFault},
        {exits, {}, exits + " ended the process with status 42 while running render"},
        {hangs,
         {"--timeout", "0.5"},
         hangs + " did not answer for 0.5 s while running render, and was stopped"},
    };
#if !defined(_WIN32)
    cases.push_back({truncated, {}, truncated + " crashed while loading: Bus error (SIGBUS)"});
#endif
    for (const Case& one : cases) {
        SCOPED_TRACE(one.plugin);
        std::vector<std::string> arguments{"render", one.plugin, "--events", "failed_run.csv"};
        arguments.insert(arguments.end(), one.options.begin(), one.options.end());
        const Outcome outcome = runProgram(arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "minihost render: " + one.err + "\n");
        EXPECT_TRUE(partialFilesOf("failed_run.csv").empty());
        EXPECT_FALSE(std::ifstream("failed_run.csv").good());
    }
    std::remove(truncated.c_str());
}

// The report file holds the failure, in place of what the child had begun, and nothing the
// child left half written stays.
TEST(MinihostIsolation, AReportFileNamesTheCrash) {
    letFaultsReachTheSystem();
    const std::pair<std::string, std::string> cases[] = {
        {MINIHOST_TOY_CRASHES_IN_PROCESS, "the plug-in crashed: " + accessFault},
        {MINIHOST_TOY_EXITS_IN_PROCESS, "the plug-in ended the process with status 42"},
    };
    for (const auto& [toy, reason] : cases) {
        SCOPED_TRACE(toy);
        const Outcome outcome = runProgram(
            {"validate", besideTests(toy), "--seed", "5", "--report", "crash_report.json", "-q"});
        EXPECT_EQ(outcome.status, exitFailedRun) << outcome.err;
        const std::string json = contents("crash_report.json");
        EXPECT_NE(json.find("\"passed\": 0,\n  \"failed\": 1,"), std::string::npos) << json;
        EXPECT_NE(json.find("\"verdict\": \"fail\", \"reason\": \"" + reason + "\""),
                  std::string::npos)
            << json;
        EXPECT_TRUE(partialFilesOf("crash_report.json").empty());
        std::remove("crash_report.json");
    }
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
} // namespace tactorium::minihost::testing
