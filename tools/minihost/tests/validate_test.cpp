/*
 * Runs the whole validate command in the test's process and reads its verdict lines. A sound
 * plug-in must pass and repeat its output for the same seed, while toy modules, each with one
 * known fault, must fail a named check.
 */
#include "tools/minihost/tests/minihost_run.h"

namespace minihost::testing {
namespace {

// The trailing space ends the check's name, so a longer name with the same beginning does not
// match: "FAIL", "output.finite" looks for "FAIL  output.finite ".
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
    // The outputs are compared whole, so anything that varies between runs, such as a duration,
    // would break this if printed.
    EXPECT_EQ(again.out, first.out);
}

// Each broken module fails the check aimed at its fault, and still loads like a plug-in.
TEST(MinihostValidate, EachBrokenModuleFailsTheCheckAimedAtIt) {
    const std::pair<std::string, std::string> cases[] = {
        {MINIHOST_TOY_WRITES_PAST_BLOCK, "output.inside-block"},
        {MINIHOST_TOY_EMITS_NAN, "output.finite"},
        {MINIHOST_TOY_ANNOUNCES_OUTSIDE, "output.announce-in-block"},
        {MINIHOST_TOY_LEAVES_SAMPLE, "output.written"},
    };
    for (const auto& [file, check] : cases) {
        SCOPED_TRACE(file);
        const Outcome outcome = runMinihost({"validate", besideTests(file)});
        EXPECT_NE(outcome.status, 0);
        EXPECT_TRUE(reports(outcome, "FAIL", check)) << outcome.out;
        // Passing load checks show that the module was loaded and described, so the failure above
        // is not just a file that would not open.
        EXPECT_TRUE(reports(outcome, "PASS", "load.record")) << outcome.out;
        EXPECT_TRUE(reports(outcome, "PASS", "load.describe")) << outcome.out;
    }
}

TEST(MinihostValidate, AFileWithoutMainFailsLoading) {
    const Outcome outcome = runMinihost({"validate", besideTests(MINIHOST_TOY_NO_MAIN)});
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(reports(outcome, "FAIL", "load.export")) << outcome.out;
}

} // namespace
} // namespace minihost::testing
