// A host with floating-point settings of its own, as real hosts have: exceptions unmasked,
// flush-to-zero with denormals-are-zero, another rounding mode, x87 at a shorter precision. It
// sets them before it loads the plug-in and holds them whenever its code and the plug-in's meet:
// around every call into the plug-in and inside every callback. Its own bookkeeping between
// calls runs in the default settings, so that every run hands the plug-in the same numbers.
//
// Every session must run without an arithmetic exception, produce and announce exactly what it
// does in the default settings, and leave the host's control words as the host had them, after
// every call and inside every callback.
#include "tests/fp_environment/control_words.h"
#include "tests/plugin/plugin_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

// What the host's words were found to be where they should have been the host's.
struct Watch {
    ControlWords host = defaultControlWords;
    HostCallback forward = nullptr;
    std::vector<std::string> faults;

    void check(const char* where) {
        const ControlWords found = currentControlWords();
        if (!(found == host) && faults.size() < 10) {
            faults.push_back(std::string(where) + ": " + describe(found) + " where the host has " +
                             describe(host));
        }
    }
};

Watch watch;

// The callback the plug-in gets: the host's code runs from its first instruction on.
std::intptr_t TCT_CDECL watchedCallback(HostRecord* record, std::int32_t code, std::int32_t index,
                                        std::int32_t value, void* pointer, float opt) {
    watch.check(("inside the callback for request " + std::to_string(code)).c_str());
    const std::intptr_t answer = watch.forward(record, code, index, value, pointer, opt);
    // Whatever the host's own code changed is the host's.
    watch.host = currentControlWords();
    return answer;
}

// A call of the plug-in's code in the host's words; the rest of the host in the defaults.
template <typename Call> auto inHostWords(const char* where, Call call) {
    applyControlWords(watch.host);
    const auto result = call();
    watch.check(where);
    applyControlWords(defaultControlWords);
    return result;
}

// Every call of the plug-in in the host's words.
class CallsInHostWords : public hostkit::EntryCalls {
  public:
    HostRecord* create(PluginEntry entry, HostCallback callback) noexcept override {
        watch.forward = callback;
        return inHostWords("after main",
                           [&] { return entry(callback != nullptr ? &watchedCallback : nullptr); });
    }
    std::int32_t dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                          std::int32_t value, void* pointer, float opt) noexcept override {
        const std::string where = "after request " + std::to_string(code);
        return inHostWords(where.c_str(), [&] {
            return record->dispatchEntry(record, code, index, value, pointer, opt);
        });
    }
    void process(HostRecord* record, std::int32_t bufferOffset,
                 std::uint32_t sampleCount) noexcept override {
        inHostWords("after a block", [&] {
            record->processEntry(record, bufferOffset, sampleCount);
            return 0;
        });
    }
};

struct Scenario {
    std::uint32_t seed;
    HostConduct conduct;
};

std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        all.push_back({seed, HostConduct::Sound});
        all.push_back({seed, HostConduct::Hostile});
    }
    return all;
}

std::string named(const Scenario& scenario) {
    return std::string(scenario.conduct == HostConduct::Hostile ? "hostile" : "sound") +
           " host, seed " + std::to_string(scenario.seed);
}

SessionRecord runSession(PluginEntry entry, const Scenario& scenario) {
    CallsInHostWords calls;
    PluginSession session(entry, scenario.seed, &calls, scenario.conduct);
    session.run(300);
    session.describe();
    session.close();
    return session.getRecord();
}

// Every scenario in the default settings, each run by a library loaded in them.
const std::vector<SessionRecord>& references() {
    static const std::vector<SessionRecord> records = [] {
        std::vector<SessionRecord> runs;
        hostkit::PluginLibrary library;
        std::string error;
        if (library.load(TACTORIUM_PLUGIN_PATH, error)) {
            for (const Scenario& scenario : scenarios()) {
                runs.push_back(runSession(library.getEntry(), scenario));
            }
        }
        return runs;
    }();
    return records;
}

class HostFloatingPoint : public ::testing::TestWithParam<Environment> {
  protected:
    void SetUp() override {
        ASSERT_EQ(references().size(), scenarios().size()) << "the plug-in does not load";
        watch = Watch{};
        watch.host = GetParam().words;
    }
    void TearDown() override { applyControlWords(defaultControlWords); }
};

TEST_P(HostFloatingPoint, EverySessionIsTheDefaultsAndTheHostKeepsItsWords) {
    hostkit::PluginLibrary library;
    std::string error;
    const bool loaded = inHostWords("after loading the plug-in",
                                    [&] { return library.load(TACTORIUM_PLUGIN_PATH, error); });
    ASSERT_TRUE(loaded) << error;
    const std::vector<Scenario> all = scenarios();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(named(all[i]));
        const SessionRecord record = runSession(library.getEntry(), all[i]);
        ASSERT_NE(record.samples, 0u);
        EXPECT_TRUE(record == references()[i]);
        for (const std::string& fault : watch.faults) {
            ADD_FAILURE() << fault;
        }
        // The host's words, as its own code left them, stay those it set.
        EXPECT_EQ(describe(watch.host), describe(GetParam().words));
        watch.faults.clear();
        watch.host = GetParam().words;
    }
}

// The watch itself: a plug-in that left the module's words behind would be caught.
TEST(HostFloatingPointWatch, SeesWordsOtherThanTheHosts) {
    watch = Watch{};
    watch.host = hostEnvironments[1].words;
    applyControlWords(defaultControlWords);
    watch.check("here");
    ASSERT_EQ(watch.faults.size(), 1u);
    EXPECT_NE(watch.faults[0].find("MXCSR 0x1F80, x87 0x037F where the host has MXCSR 0x1900"),
              std::string::npos)
        << watch.faults[0];
}

INSTANTIATE_TEST_SUITE_P(Environments, HostFloatingPoint, ::testing::ValuesIn(hostEnvironments),
                         [](const ::testing::TestParamInfo<Environment>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tactorium::testing
