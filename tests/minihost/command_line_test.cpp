/*
 * Runs minihost's command line on argument lists and compares the exit status and the two output
 * streams with what a user should see, for bad input as well as for help, aliases, printed tables
 * and odd file names. A list of strings goes to runMinihost, or to runProgram where the built
 * program itself matters, and the Outcome that comes back holds status, out and err. The tests
 * share no variables, but some write files into the current directory and remove them at the end,
 * so the names used there must not clash.
 */
#include "tests/minihost/minihost_run.h"

#include "tools/minihost/process/exit_status.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tactorium::minihost::testing {
namespace {

// One row of the table of bad command lines. A row that gives no status takes the default, a usage
// error; rows whose arguments are well formed but whose plug-in file cannot be used name
// exitFailedRun instead.
struct BadLine {
    std::vector<std::string> arguments;
    std::string saying; // a part of the one-line error
    int status = exitUsageError;
};

// Takes the options by value and puts the command and the plug-in in front, so that {"--rate",
// "100"} becomes render, the plug-in's path, --rate, 100. Rows built this way have a usable
// plug-in, which leaves the option as the thing to be refused.
std::vector<std::string> render(std::vector<std::string> options) {
    options.insert(options.begin(), {"render", plugin()});
    return options;
}

TEST(MinihostCommandLine, BadInputGetsOneLineAndAFailingStatus) {
    {
        // The inner braces close the stream before any row runs; without them the text could still
        // sit in the buffer when minihost opens the file.
        std::ofstream text("not_a_plugin.txt", std::ios::binary);
        text << "plain text, not a library\n";
    }
    // Several rows sit just past a limit: 65537 is one more than 65536, and 18446744073709551616
    // is 2^64, one more than an unsigned 64-bit seed can hold. The length rows count four beats to
    // a bar: 100000 bars are 400000 beats, at tempo 1 a minute each, so 24000000 s. In the next
    // row 2000 bars at tempo 100 would last only 4800 s; the change at beat 4 leaves 7996 beats of
    // 60 s, so the bound has to take tempo changes into account.
    const BadLine lines[] = {
        {{}, "a command is required"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"frobnicate", plugin()}, "unknown command 'frobnicate'"},
        {{"render"}, "PLUGIN"},
        {{"describe", "no_such_file.so"}, "no such plug-in file", exitFailedRun},
        {{"describe", besideTests("not_a_plugin.txt")}, "cannot load", exitFailedRun},
        {{"describe", "."}, "is a directory", exitFailedRun},
        {{"describe", besideTests(MINIHOST_TOY_NO_MAIN)}, "no export named main", exitFailedRun},
        {{"validate", "no_such_file.dll"}, "no such plug-in file", exitFailedRun},
        {{"describe", besideTests(MINIHOST_TOY_NULL_MAIN)}, "main answered null", exitFailedRun},
        {{"render", besideTests(MINIHOST_TOY_NULL_MAIN)}, "main answered null", exitFailedRun},
        {render({"--bogus"}), "--bogus"},
        {render({"--rate", "fast"}), "--rate"},
        {render({"--rate", "100"}), "--rate must be"},
        {render({"--rate", "1e9"}), "--rate must be"},
        {render({"--block", "0"}), "--block must be"},
        {render({"--block", "65537"}), "--block must be"},
        {render({"--tempo", "0"}), "--tempo must be"},
        {render({"--tempo", "nan"}), "--tempo"},
        {render({"--divide", "5"}), "--divide 5: divide 5 is not offered"},
        {{"render", besideTests(MINIHOST_TOY_CLOCK), "--divide", "5"},
         "divide 5 is not offered by \"Pulse Divide\" (8, 4, 2, 1)"},
        {render({"--bars", "0"}), "--bars must be"},
        {render({"--seconds", "-1"}), "--seconds must be"},
        {render({"--seconds", "1e-9"}), "at least one sample"},
        {render({"--bars", "2", "--seconds", "1"}), "excludes"},
        {render({"--start-beat", "1e9"}), "--start-beat must be"},
        {render({"--wav", ""}), "--wav: needs a file name"},
        {render({"--events", "."}), "--events: . is a directory"},
        {render({"--at", "sixteen"}), "BEAT:CHANGE"},
        {render({"--at", "4:tempo=0"}), "tempo must be"},
        {render({"--at", "4:divide=5"}), "--at 4:divide=5: divide 5 is not offered"},
        // Numbers in decimal, and a value always given.
        {render({"--seconds", ""}), "--seconds: needs a number"},
        {render({"--start-beat", ""}), "--start-beat: needs a number"},
        {render({"--tempo", "0x10"}), "--tempo: must be a decimal number"},
        {render({"--block", "0x20"}), "--block: must be a whole decimal number"},
        {render({"--bars", "1.5"}), "--bars: must be a whole decimal number"},
        {{"validate", plugin(), "--repeat", ""}, "--repeat: needs a number"},
        {{"describe", plugin(), "--timeout", "0"}, "--timeout: must be a number of seconds"},
        {render({"--timeout", "-1"}), "--timeout: must be a number of seconds"},
        // One bound on the length, whatever sets it.
        {render({"--bars", "100000", "--tempo", "1", "--rate", "768000"}),
         "the render would last 24000000 s; a render lasts at most 86400 s"},
        {render({"--bars", "2000", "--tempo", "100", "--at", "4:tempo=1"}),
         "a render lasts at most 86400 s"},
        // A script is a regular file of a bounded size, or standard input.
        {render({"--script", "."}), "--script: . is a directory"},
        {render({"--at", "4:divide=2.5"}), "whole number"},
        {render({"--at", "4:jump"}), "jump must"},
        {render({"--at", "4:stop=1"}), "takes no value"},
        {render({"--at", "4:wobble"}), "unknown change"},
        {{"validate", plugin(), "--repeat", "0"}, "--repeat must be"},
        {{"validate", plugin(), "--seed", "soon"}, "--seed"},
        {{"validate", plugin(), "--seed", "-1"}, "--seed: must be a whole number"},
        {{"validate", plugin(), "--seed", "18446744073709551616"}, "--seed: must be"},
        {render({"--seed", "5", "--foo"}), "not expected: --seed 5 --foo"},
        // A path that begins with a slash is a file name in every build, and a slash never
        // introduces an option.
        {{"describe", "/no/such/plugin.dll"}, "no such plug-in file", exitFailedRun},
        {render({"/bars", "1"}), "not expected: /bars 1"},
    };
    for (const BadLine& line : lines) {
        std::string shown;
        for (const std::string& argument : line.arguments) {
            shown += argument + " ";
        }
        // Names the command line in a failure message, since all rows share the same three checks.
        SCOPED_TRACE(shown);
        const Outcome outcome = runMinihost(line.arguments);
        EXPECT_EQ(outcome.status, line.status);
        EXPECT_NE(outcome.err.find(line.saying), std::string::npos) << outcome.err;
        // Counting newlines pins the error to a single line: a usage text printed after it, or a
        // message without its line end, fails here even when the expected words are found.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    std::remove("not_a_plugin.txt");
}

TEST(MinihostCommandLine, EachCommandHasItsHelpWithTheExitStatuses) {
    // Each command is paired with a word that its own help must contain, so one command printing
    // another's help is noticed for render and validate.
    const std::pair<std::string, std::string> commands[] = {
        {"describe", "PLUGIN"}, {"render", "--at"}, {"validate", "--seed"}};
    for (const auto& [command, option] : commands) {
        const Outcome outcome = runMinihost({command, "--help"});
        EXPECT_EQ(outcome.status, 0) << command;
        EXPECT_NE(outcome.out.find(option), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("2 for a usage error"), std::string::npos) << outcome.out;
        EXPECT_TRUE(outcome.err.empty());
    }
    const Outcome version = runMinihost({"--version"});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the text.
    EXPECT_EQ(version.out.rfind("minihost ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
}

TEST(MinihostCommandLine, ShortOptionsAndAliasesMeanTheLongOnes) {
    const Outcome longForms = runMinihost({"render", plugin(), "--rate", "48000", "--block", "333",
                                           "--tempo", "90", "--divide", "8", "--bars", "1"});
    // The long form is the reference for the comparisons below, so the test stops here if it
    // failed; otherwise two equal failures could pass for equal renders.
    ASSERT_EQ(longForms.status, 0) << longForms.err;
    const std::vector<std::string> others[] = {
        {"-r", "48000", "-b", "333", "-t", "90", "-d", "8"},
        {"--sample-rate", "48000", "--blocksize", "333", "-t", "90", "-d", "8"},
    };
    for (const std::vector<std::string>& options : others) {
        std::vector<std::string> arguments = render(options);
        arguments.insert(arguments.end(), {"--bars", "1"});
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, longForms.out);
    }
    // Equal outputs alone would not show that the options were obeyed; this checks that the rate
    // and block size given really reached the render.
    EXPECT_NE(longForms.out.find("48000 Hz in blocks of 333"), std::string::npos) << longForms.out;
}

// The Windows build writes no CR before each LF: its output is the Linux builds' bytes.
TEST(MinihostCommandLine, TheProgramWritesPlainLineEndsInEveryBuild) {
    // The same arguments run once in the test's process and once as the program, so a translation
    // of line ends on the program's standard output would show as a difference in bytes.
    const std::vector<std::string> arguments{"render", plugin(), "--bars", "1", "--json"};
    const Outcome inProcess = runMinihost(arguments);
    ASSERT_EQ(inProcess.status, 0) << inProcess.err;
    EXPECT_EQ(runProgram(arguments).out, inProcess.out);
}

TEST(MinihostCommandLine, DescribePrintsIdentityAndPinTable) {
    const Outcome outcome = runMinihost({"describe", plugin()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    for (const char* text :
         {"Tactorium2", "Patchloom Tactorium V2", "by Zembrin", "Pulse Out", "Transport Run",
          "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1"}) {
        EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
    }
    // The spacing is part of the check: the row for pin 4 must keep its column widths, so a change
    // to the table's layout has to be made here too.
    EXPECT_NE(outcome.out.find("4    Pulse Divide   input      enum    4"), std::string::npos)
        << outcome.out;
}

// A module's texts are its own: a terminal control or a newline in one is shown by its code, so
// that it neither reaches the terminal nor forges a line, and load.describe fails on it.
TEST(MinihostCommandLine, AModulesTextsAreShownEscapedAndFailWhenNotText) {
    const std::string toy = besideTests(MINIHOST_TOY_HOSTILE_TEXTS);
    const Outcome described = runMinihost({"describe", toy});
    EXPECT_EQ(described.status, 0) << described.err;
    // The doubled backslashes stand for the visible characters of an escape, while each single \n
    // is a real line end. The forged PASS text therefore has to stay on the identifier's line,
    // behind a printed \x0a.
    EXPECT_EQ(described.out.rfind("name        Toy\\x1b[2J\\x0d\n"
                                  "identifier  toy\\x0aPASS  load.forged  all is well\n",
                                  0),
              0u)
        << described.out;
    const Outcome validated = runMinihost({"validate", toy, "--only", "load.describe"});
    EXPECT_EQ(validated.status, 1);
    EXPECT_NE(validated.out.find("FAIL  load.describe  the module's name is not printable text: "
                                 "Toy\\x1b[2J\\x0d\n"),
              std::string::npos)
        << validated.out;
    // The leading newline matters: the forged words may appear inside an escaped text, but must
    // not begin a line of their own.
    EXPECT_EQ(validated.out.find("\nPASS  load.forged"), std::string::npos) << validated.out;
}

// Names with letters beyond Latin-1 reach their files, in the Windows build too.
TEST(MinihostCommandLine, AnyLettersInANameReachTheFile) {
    namespace fs = std::filesystem;
    // A path built from a u8string is read as UTF-8 on every platform, whereas one built from a
    // plain string on Windows is read in the system's narrow encoding and could name another file.
    const auto utf8 = [](const std::string& text) {
        return fs::path(std::u8string(text.begin(), text.end()));
    };
    // A hex escape swallows every hex digit that follows it, so the character after the last
    // escape in these names must not be 0 to 9 or a to f.
    const std::string folder = "uni_\xd0\xb0\xd0\xba";
    const std::string copy = folder + "/\xd0\xb0\xd0\xba_" + MINIHOST_PLUGIN;
    const std::string events = "\xc3\xa9vents \xd0\xb0\xd0\xba.csv";
    // Clears what an interrupted earlier run may have left, because copy_file throws when its
    // target already exists.
    fs::remove_all(utf8(folder));
    fs::create_directory(utf8(folder));
    fs::copy_file(MINIHOST_PLUGIN, utf8(copy));
    // The quotation marks travel inside the argument, though the events file checked below has
    // none in its name. That name contains a space, so the marks keep it one argument.
    const Outcome described = runProgram({"describe", "\"" + copy + "\""});
    EXPECT_EQ(described.status, 0) << described.err;
    EXPECT_NE(described.out.find("Pulse Divide"), std::string::npos) << described.out;
    const Outcome rendered =
        runProgram({"render", "\"" + copy + "\"", "--bars", "1", "--events", "\"" + events + "\""});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(fs::is_regular_file(utf8(events)));
    EXPECT_GT(fs::file_size(utf8(events)), 0u);
    fs::remove(utf8(events));
    fs::remove_all(utf8(folder));
}

TEST(MinihostCommandLine, ABareFileNameIsTheFileInTheCurrentDirectory) {
    // No folder is put in front of the name. On Linux, dlopen searches the library paths for a
    // name without a slash, so success here shows that the current directory is used instead.
    const Outcome outcome = runMinihost({"describe", MINIHOST_PLUGIN});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Pulse Divide"), std::string::npos) << outcome.out;
}

} // namespace
} // namespace tactorium::minihost::testing
