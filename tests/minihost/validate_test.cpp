#include "tests/minihost/minihost_run.h"

#include "tools/minihost/process/exit_status.h"

#include <cstdio>

namespace tactorium::minihost::testing {
namespace {

bool reports(const Outcome& outcome, const std::string& verdict, const std::string& check) {
    return outcome.out.find(verdict + "  " + check + " ") != std::string::npos;
}

TEST(MinihostValidate, TheClockPassesEveryCheckAndASeedRepeatsItsRun) {
    const Outcome first = runMinihost({"validate", plugin(), "--seed", "7"});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.out.find("FAIL"), std::string::npos) << first.out;
    for (const char* check :
         {"load.export", "process.random-blocks", "events.divide", "transport.hostile-answers",
          "output.pulses-per-beat", "output.inside-block"}) {
        EXPECT_TRUE(reports(first, "PASS", check)) << check;
    }
    const Outcome again = runMinihost({"validate", plugin(), "--seed", "7"});
    EXPECT_EQ(again.out, first.out);
}

// Each broken module fails the check aimed at its fault, and still loads like a plug-in.
TEST(MinihostValidate, EachBrokenModuleFailsTheCheckAimedAtIt) {
    const std::pair<std::string, std::string> cases[] = {
        {MINIHOST_TOY_WRITES_PAST_BLOCK, "output.inside-block"},
        {MINIHOST_TOY_EMITS_NAN, "output.finite"},
        {MINIHOST_TOY_ANNOUNCES_OUTSIDE, "output.announce-in-block"},
        {MINIHOST_TOY_LEAVES_SAMPLE, "output.written"},
        {MINIHOST_TOY_SETS_ROUNDING, "output.fp-words"},
        {MINIHOST_TOY_FLUSHES_TO_ZERO, "output.fp-words"},
    };
    for (const auto& [file, check] : cases) {
        SCOPED_TRACE(file);
        const Outcome outcome = runMinihost({"validate", besideTests(file)});
        EXPECT_NE(outcome.status, 0);
        EXPECT_TRUE(reports(outcome, "FAIL", check)) << outcome.out;
        EXPECT_TRUE(reports(outcome, "PASS", "load.record")) << outcome.out;
        EXPECT_TRUE(reports(outcome, "PASS", "load.describe")) << outcome.out;
    }
}

// A clock that stays silent for beats after a divide change fails the divide check, which
// the same clock without that fault passes.
TEST(MinihostValidate, SilenceAfterADivideChangeFailsTheDivideCheck) {
    const Outcome sound =
        runMinihost({"validate", besideTests(MINIHOST_TOY_CLOCK), "--only", "events.divide"});
    EXPECT_EQ(sound.status, exitSuccess) << sound.out;
    EXPECT_TRUE(reports(sound, "PASS", "events.divide")) << sound.out;
    const Outcome silent =
        runMinihost({"validate", besideTests(MINIHOST_TOY_CLOCK_SILENT_AFTER_DIVIDE), "--only",
                     "events.divide"});
    EXPECT_NE(silent.status, exitSuccess);
    EXPECT_TRUE(reports(silent, "FAIL", "events.divide")) << silent.out;
}

// A clock that looks at the host only at its own ticks and never takes its pulse count from
// it is on the grid once settled, and so passes where the transport flows on; from the first
// sample after a start, a seek or a tempo change it is not, and the checks that look there
// fail it.
TEST(MinihostValidate, AClockThatLocksOnlyAtItsTicksFailsAtEveryChange) {
    const Outcome outcome = runMinihost({"validate", besideTests(MINIHOST_TOY_TICK_CLOCK), "--only",
                                         "transport,output.pulses-per-beat,process.sample-rates"});
    EXPECT_EQ(outcome.status, exitFailedRun);
    for (const char* check :
         {"transport.tempo-changes", "transport.stop-start", "transport.loop",
          "transport.tempo-while-stopped", "transport.hostile-answers", "output.pulses-per-beat"}) {
        EXPECT_TRUE(reports(outcome, "FAIL", check)) << check << "\n" << outcome.out;
    }
    for (const char* check : {"transport.no-time-info", "process.sample-rates"}) {
        EXPECT_TRUE(reports(outcome, "PASS", check)) << check << "\n" << outcome.out;
    }
}

TEST(MinihostValidate, AFileWithoutMainFailsLoading) {
    const Outcome outcome = runMinihost({"validate", besideTests(MINIHOST_TOY_NO_MAIN)});
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(reports(outcome, "FAIL", "load.export")) << outcome.out;
}

// The run of `allowed` characters that follows the first `marker` in `text`; empty without
// the marker.
std::string wordAfter(const std::string& text, const std::string& marker, const char* allowed) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + marker.size();
    return text.substr(from, text.find_first_not_of(allowed, from) - from);
}

constexpr char decimalCharacters[] = "0123456789.";

// The names of the checks reported, in order: rows "VERDICT  name reason".
std::vector<std::string> reportedChecks(const Outcome& outcome) {
    std::vector<std::string> checks;
    std::istringstream text(outcome.out);
    for (std::string row; std::getline(text, row);) {
        for (const char* verdict : {"PASS  ", "FAIL  ", "SKIP  "}) {
            if (row.rfind(verdict, 0) == 0) {
                const std::string name = wordAfter(row, verdict, "abcdefghijklmnopqrstuvwxyz.-");
                if (!name.empty() && row.compare(6 + name.size(), 1, " ") == 0) {
                    checks.push_back(name);
                }
            }
        }
    }
    return checks;
}

TEST(MinihostValidate, ListOnlySkipAndLevelsChooseTheChecks) {
    const Outcome list = runMinihost({"validate", "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    const Outcome all = runMinihost({"validate", plugin()});
    const std::vector<std::string> every = reportedChecks(all);
    ASSERT_EQ(every.size(), 24u) << all.out;
    // The listing and a standard run read one table: the same checks in the same order, none
    // listed that never runs.
    std::vector<std::string> listed;
    std::istringstream rows(list.out);
    for (std::string row; std::getline(rows, row);) {
        listed.push_back(row.substr(0, row.find(' ')));
    }
    EXPECT_EQ(listed, every) << list.out;
    // Each group's rows stand together, group after group: a row written into another group's
    // table would split its group.
    std::vector<std::string> groups;
    for (const std::string& name : listed) {
        const std::string group = name.substr(0, name.find('.'));
        if (groups.empty() || groups.back() != group) {
            groups.push_back(group);
        }
    }
    EXPECT_EQ(groups,
              (std::vector<std::string>{"load", "process", "events", "transport", "output"}))
        << list.out;
    struct Choice {
        std::vector<std::string> options;
        std::vector<std::string> checks;
    };
    const Choice choices[] = {
        {{"--only", "transport", "--skip", "transport.loop,transport.no-time-info"},
         {"transport.tempo-changes", "transport.stop-start", "transport.tempo-while-stopped",
          "transport.hostile-answers"}},
        {{"--only", "load.record", "--only", "output.finite"}, {"load.record", "output.finite"}},
        {{"--level", "smoke", "--skip", "output,load"},
         {"process.block-sizes", "events.divide", "transport.stop-start"}},
    };
    for (const Choice& choice : choices) {
        std::vector<std::string> arguments{"validate", plugin()};
        arguments.insert(arguments.end(), choice.options.begin(), choice.options.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(reportedChecks(outcome), choice.checks) << outcome.out;
    }
    const std::vector<std::string> bad[] = {{"--only", "load.bogus"},
                                            {"--skip", "bogus"},
                                            {"--level", "paranoid"},
                                            {"--skip", "load,process,events,transport,output"}};
    for (const std::vector<std::string>& options : bad) {
        std::vector<std::string> arguments{"validate", plugin()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, exitUsageError) << options[1];
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

// Over several seeds a check keeps the figure of its worst one, and names that seed; that seed
// alone gives the same figure.
TEST(MinihostValidate, RepeatedRunsReportTheWorstSeed) {
    const std::string figure = "longest silence ";
    const Outcome repeated =
        runMinihost({"validate", plugin(), "--only", "events.divide", "--repeat", "10"});
    const std::string worst = wordAfter(repeated.out, figure, decimalCharacters);
    const std::string seed = wordAfter(
        repeated.out, figure + worst + " beats) (the worst of 10 seeds: seed ", "0123456789");
    ASSERT_FALSE(worst.empty() || seed.empty()) << repeated.out;
    for (int alone = 1; alone <= 10; ++alone) {
        const Outcome single = runMinihost(
            {"validate", plugin(), "--only", "events.divide", "--seed", std::to_string(alone)});
        const std::string one = wordAfter(single.out, figure, decimalCharacters);
        ASSERT_FALSE(one.empty()) << single.out;
        EXPECT_LE(std::stod(one), std::stod(worst)) << alone;
        if (std::to_string(alone) == seed) {
            EXPECT_EQ(one, worst);
        }
    }
}

// A failure prints the command that runs that check again alone, and that command fails the
// same way.
TEST(MinihostValidate, AFailureNamesTheCommandThatReplaysIt) {
    const std::string toy = besideTests(MINIHOST_TOY_EMITS_NAN);
    const Outcome outcome = runMinihost({"validate", toy, "--seed", "3"});
    EXPECT_EQ(outcome.status, exitFailedRun);
    const std::string replay =
        "replay: minihost validate " + toy + " --seed 3 --only output.finite\n";
    EXPECT_NE(outcome.out.find(replay), std::string::npos) << outcome.out;
    const Outcome again = runMinihost({"validate", toy, "--seed", "3", "--only", "output.finite"});
    EXPECT_EQ(again.status, exitFailedRun);
    EXPECT_EQ(reportedChecks(again), std::vector<std::string>{"output.finite"}) << again.out;
    EXPECT_TRUE(reports(again, "FAIL", "output.finite"));
    const Outcome quiet = runMinihost({"validate", toy, "--seed", "3", "-q"});
    EXPECT_EQ(quiet.out.find("PASS"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find(replay), std::string::npos) << quiet.out;
}

// A replay runs as it is printed, whatever the plug-in file is called: a name that begins with
// - is not taken for an option, and a newline in it stays a newline in the JUnit report.
TEST(MinihostValidate, AReplayRunsAsPrintedWhateverTheFileIsCalled) {
    std::vector<std::string> names = {"-nan.plugin"};
#if !defined(_WIN32)
    names.push_back("nan\nline.plugin");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(MINIHOST_TOY_EMITS_NAN, name,
                                   std::filesystem::copy_options::overwrite_existing);
        const Outcome outcome = runMinihost({"validate", "--only", "output.finite", "--seed", "3",
                                             "--report", "replay.xml", "--", name});
        EXPECT_EQ(outcome.status, exitFailedRun) << outcome.err;
        const std::size_t replay = outcome.out.find("replay: ");
        ASSERT_NE(replay, std::string::npos) << outcome.out;
        if (name.front() == '-') {
            // The words of the printed replay, after "replay: minihost".
            std::istringstream line(
                outcome.out.substr(replay, outcome.out.find('\n', replay) - replay));
            std::vector<std::string> words;
            for (std::string word; line >> word;) {
                words.push_back(word);
            }
            ASSERT_GT(words.size(), 2u);
            EXPECT_EQ(words[3], "./" + name);
            const Outcome again =
                runMinihost(std::vector<std::string>(words.begin() + 2, words.end()));
            EXPECT_TRUE(reports(again, "FAIL", "output.finite")) << again.out << again.err;
        } else {
            EXPECT_NE(contents("replay.xml").find("nan&#10;line.plugin"), std::string::npos)
                << contents("replay.xml");
        }
        std::filesystem::remove(name);
    }
    std::filesystem::remove("replay.xml");
}

TEST(MinihostValidate, AReportFileForCiInJUnitXmlOrJson) {
    const Outcome junit = runMinihost({"validate", besideTests(MINIHOST_TOY_EMITS_NAN), "--only",
                                       "load.record,output", "--report", "validate_report.xml"});
    EXPECT_EQ(junit.status, exitFailedRun);
    const std::string xml = contents("validate_report.xml");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u) << xml;
    EXPECT_NE(xml.find("tests=\"6\" failures=\"2\" skipped=\"0\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"output\" name=\"output.finite\">\n      "
                       "<failure message=\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("--only output.finite</failure>"), std::string::npos) << xml;

    const Outcome json =
        runMinihost({"validate", plugin(), "--only", "load", "--report", "validate_report.json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::string text = contents("validate_report.json");
    EXPECT_NE(text.find("\"passed\": 5,\n  \"failed\": 0,"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"name\": \"load.record\", \"group\": \"load\", \"verdict\": \"pass\""),
              std::string::npos)
        << text;
    // The name's ending in any case asks for JSON.
    const Outcome upper =
        runMinihost({"validate", plugin(), "--only", "load", "--report", "validate_report.JSON"});
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(contents("validate_report.JSON").rfind("{\n  \"plugin\": ", 0), 0u);
    std::remove("validate_report.xml");
    std::remove("validate_report.json");
    std::remove("validate_report.JSON");

    // To standard output, the listing then on standard error.
    const Outcome piped = runMinihost({"validate", plugin(), "--only", "load.export", "--report",
                                       "-", "--report-format", "json"});
    EXPECT_EQ(piped.out.rfind("{\n  \"plugin\": ", 0), 0u) << piped.out;
    EXPECT_NE(piped.err.find("PASS  load.export"), std::string::npos) << piped.err;
#if defined(__linux__)
    // Standard output by another name is standard output too: the listing moves aside.
    const Outcome named = runMinihost({"validate", plugin(), "--only", "load.export", "--report",
                                       "/dev/stdout", "--report-format", "json"});
    EXPECT_EQ(named.out.rfind("{\n  \"plugin\": ", 0), 0u) << named.out;
    EXPECT_NE(named.err.find("PASS  load.export"), std::string::npos) << named.err;
#endif
    const Outcome unwritable =
        runMinihost({"validate", plugin(), "--report", "no_such_folder/report.xml"});
    EXPECT_EQ(unwritable.status, exitFailedRun);
    EXPECT_EQ(unwritable.out, "");
    EXPECT_NE(unwritable.err.find("cannot write no_such_folder/report.xml: "), std::string::npos);
}

} // namespace
} // namespace tactorium::minihost::testing
