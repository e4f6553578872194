// What validate says in words: its closing tally and its options' help.
#include "tests/minihost/minihost_run.h"

#include "tools/minihost/validate/validation_report.h"

#include <sstream>

namespace tactorium::minihost::testing {
namespace {

TEST(MinihostValidateTally, CountsEveryVerdictAndNamesSkipsOnlyWhenThereAreAny) {
    const struct {
        std::vector<Verdict> verdicts;
        const char* tally;
    } cases[] = {
        {{}, "0 passed, 0 failed"},
        {{Verdict::Pass, Verdict::Pass}, "2 passed, 0 failed"},
        {{Verdict::Fail, Verdict::Pass, Verdict::Fail}, "1 passed, 2 failed"},
        {{Verdict::Skip, Verdict::Pass, Verdict::Fail}, "1 passed, 1 failed, 1 skipped"},
    };
    for (const auto& c : cases) {
        ValidationReport report;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
            report.add({"group.check" + std::to_string(i), c.verdicts[i], "why"});
        }
        EXPECT_EQ(report.tally(), c.tally);
    }
}

// The last line of a run counts the lines above it, for a plug-in that passes and for one
// that fails; -q prints the failures alone.
TEST(MinihostValidateTally, ARunEndsWithItsTally) {
    for (const std::string& tested : {plugin(), besideTests(MINIHOST_TOY_EMITS_NAN)}) {
        SCOPED_TRACE(tested);
        const Outcome outcome = runMinihost({"validate", tested, "--level", "smoke"});
        std::istringstream lines(outcome.out);
        int passed = 0, failed = 0;
        std::string line, last;
        while (std::getline(lines, line)) {
            passed += line.rfind("PASS ", 0) == 0;
            failed += line.rfind("FAIL ", 0) == 0;
            last = line;
        }
        EXPECT_GT(passed + failed, 0);
        EXPECT_EQ(last, std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
        const Outcome quiet = runMinihost({"validate", tested, "--level", "smoke", "-q"});
        EXPECT_EQ(quiet.out.find(" passed, "), std::string::npos) << quiet.out;
    }
}

// The choices of --level and --report-format are words in the help and in the error, never
// the parser's table, and a number is no level.
TEST(MinihostValidateTally, LevelAndReportFormatInWords) {
    const Outcome help = runMinihost({"validate", "--help"});
    EXPECT_NE(help.out.find("--level LEVEL=standard"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--report-format FORMAT"), std::string::npos) << help.out;
    for (const char* internal : {"->", "{", " OR "}) {
        EXPECT_EQ(help.out.find(internal), std::string::npos) << internal;
    }
    const struct {
        const char* option;
        const char* value;
        const char* saying;
    } refused[] = {
        {"--level", "loud", "--level: must be one of full, smoke, standard, not 'loud'"},
        {"--level", "2", "--level: must be one of full, smoke, standard, not '2'"},
        {"--report-format", "xml", "--report-format: must be one of json, junit, not 'xml'"},
    };
    for (const auto& r : refused) {
        const Outcome outcome = runMinihost({"validate", plugin(), r.option, r.value});
        EXPECT_EQ(outcome.status, 2) << r.value;
        EXPECT_NE(outcome.err.find(r.saying), std::string::npos) << outcome.err;
    }
    const Outcome words = runMinihost({"validate", plugin(), "--level", "Smoke", "-q"});
    EXPECT_EQ(words.status, 0) << words.out << words.err;
}

} // namespace
} // namespace tactorium::minihost::testing
