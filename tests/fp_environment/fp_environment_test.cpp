// A host with floating-point settings of its own, as real hosts have: exceptions unmasked,
// flush-to-zero with denormals-are-zero, another rounding mode, x87 at a shorter precision. It
// sets them before it loads the plug-in and holds them whenever its code and the plug-in's meet:
// around every call into the plug-in and inside every callback. Its own bookkeeping between
// calls runs in the default settings, so that every run hands the plug-in the same numbers.
//
// Every session must run without an arithmetic exception, produce and announce exactly what it
// does in the default settings, and leave the host's control words as the host had them, after
// every call and inside every callback.
#include "tests/plugin/plugin_session.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

struct ControlWords {
    std::uint32_t sse;
    std::uint16_t x87;
    bool operator==(const ControlWords&) const = default;
};

ControlWords current() {
    ControlWords words{_mm_getcsr(), 0};
    asm volatile("fnstcw %0" : "=m"(words.x87));
    return words;
}

void apply(const ControlWords& words) {
    // No x87 flag of earlier code may be pending under a control word that unmasks it.
    asm volatile("fnclex");
    _mm_setcsr(words.sse);
    asm volatile("fldcw %0" : : "m"(words.x87));
}

std::string describe(const ControlWords& words) {
    char text[48];
    std::snprintf(text, sizeof text, "MXCSR 0x%04X, x87 0x%04X", static_cast<unsigned>(words.sse),
                  static_cast<unsigned>(words.x87));
    return text;
}

constexpr ControlWords defaults{0x1F80, 0x037F};

struct Environment {
    const char* name;
    ControlWords words;
};

// MXCSR: masks in bits 7 (invalid) to 12 (inexact), rounding in 13-14, flush-to-zero 15,
// denormals-are-zero 6. x87: masks in bits 0-5, precision in 8-9, rounding in 10-11.
const Environment environments[] = {
    {"Default", defaults},
    // Invalid operation, division by zero and overflow unmasked, as some Windows toolchains
    // start a program.
    {"ExceptionsUnmasked", {0x1900, 0x0372}},
    {"FlushToZeroAndDenormalsAreZero", {0x9FC0, 0x037F}},
    {"RoundDown", {0x3F80, 0x077F}},
    {"RoundUp", {0x5F80, 0x0B7F}},
    {"RoundTowardZero", {0x7F80, 0x0F7F}},
    {"X87At24Bits", {0x1F80, 0x007F}},
    // A Windows program's own default.
    {"X87At53Bits", {0x1F80, 0x027F}},
};

// What the host's words were found to be where they should have been the host's.
struct Watch {
    ControlWords host = defaults;
    HostCallback forward = nullptr;
    std::vector<std::string> faults;

    void check(const char* where) {
        // An x87 instruction of the host's own: an x87 exception that the plug-in left pending
        // under a control word of the host's that unmasks it traps here.
        asm volatile("fwait");
        const ControlWords found = current();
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
    watch.host = current();
    return answer;
}

// A call of the plug-in's code in the host's words; the rest of the host in the defaults.
template <typename Call> auto inHostWords(const char* where, Call call) {
    apply(watch.host);
    const auto result = call();
    watch.check(where);
    apply(defaults);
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
    return session.record();
}

// Every scenario in the default settings, each run by a library loaded in them.
const std::vector<SessionRecord>& references() {
    static const std::vector<SessionRecord> records = [] {
        std::vector<SessionRecord> runs;
        hostkit::PluginLibrary library;
        std::string error;
        if (library.load(TACTORIUM_PLUGIN_PATH, error)) {
            for (const Scenario& scenario : scenarios()) {
                runs.push_back(runSession(library.entry(), scenario));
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
    void TearDown() override { apply(defaults); }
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
        const SessionRecord record = runSession(library.entry(), all[i]);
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
    watch.host = environments[1].words;
    apply(defaults);
    watch.check("here");
    ASSERT_EQ(watch.faults.size(), 1u);
    EXPECT_NE(watch.faults[0].find("MXCSR 0x1F80, x87 0x037F where the host has MXCSR 0x1900"),
              std::string::npos)
        << watch.faults[0];
}

void PrintTo(const Environment& environment, std::ostream* out) {
    *out << environment.name << " (" << describe(environment.words) << ")";
}

INSTANTIATE_TEST_SUITE_P(Environments, HostFloatingPoint, ::testing::ValuesIn(environments),
                         [](const ::testing::TestParamInfo<Environment>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tactorium::testing
