// The LV2 plug-in under a host's floating-point settings of every kind, set before the binary
// is loaded and held around every call into it (the host's own forging of its messages runs in
// the defaults, so that every run hears the same numbers): sound positions and hostile ones run
// without an arithmetic exception, every output sample is the one of the default settings, and
// the host's control words after every call are those it set.
#include "tests/fp_environment/control_words.h"
#include "tests/lv2/lv2_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Cycle {
    std::uint32_t length;
    std::vector<HostPosition> messages;
};

HostPosition disturbed(void (*change)(HostPosition&)) {
    HostPosition position = playingAt(0, 8.0, 120.0);
    change(position);
    return position;
}

// A sound start, then one hostile message a cycle, each followed by a cycle that hears nothing,
// then sound again; cycles longer than a block too.
std::vector<Cycle> script() {
    std::vector<Cycle> cycles{{256, {playingAt(0, 0.0, 120.0)}}, {5000, {}}};
    const std::vector<HostPosition> hostile = {
        disturbed([](HostPosition& p) { p.beatsPerMinute = 0.0; }),
        disturbed([](HostPosition& p) { p.beatsPerMinute = nan; }),
        disturbed([](HostPosition& p) { p.beatsPerMinute = inf; }),
        disturbed([](HostPosition& p) { p.beatsPerMinute = -120.0; }),
        disturbed([](HostPosition& p) {
            p.beatsPerMinute = 1e300;
            p.wideTypes = true;
        }),
        disturbed([](HostPosition& p) {
            p.beatsPerMinute = 1e-300;
            p.wideTypes = true;
        }),
        disturbed([](HostPosition& p) { p.bar = 4e18; }),
        disturbed([](HostPosition& p) { p.bar = -1e10; }),
        disturbed([](HostPosition& p) { p.barBeat = nan; }),
        disturbed([](HostPosition& p) { p.barBeat = inf; }),
        disturbed([](HostPosition& p) { p.beatsPerBar = 0.0; }),
        disturbed([](HostPosition& p) { p.beatsPerBar = nan; }),
        disturbed([](HostPosition& p) { p.speed = nan; }),
        disturbed([](HostPosition& p) { p.speed = -1e30; }),
        disturbed([](HostPosition& p) { p.speed = 0.0; }),
    };
    for (const HostPosition& message : hostile) {
        cycles.push_back({777, {message}});
        cycles.push_back({1, {}});
        cycles.push_back({3000, {}});
    }
    cycles.push_back({512, {playingAt(0, 40.0, 133.0)}});
    cycles.push_back({9000, {}});
    return cycles;
}

struct Rendered {
    std::vector<std::vector<std::uint32_t>> bits; // by output
    std::vector<std::string> faults;
};

Rendered render(const ControlWords& words, const std::vector<Cycle>& cycles) {
    Rendered run;
    const auto check = [&](const char* where) {
        const ControlWords found = currentControlWords();
        if (!(found == words) && run.faults.size() < 10) {
            run.faults.push_back(std::string(where) + ": " + describe(found));
        }
    };
    applyControlWords(words);
    std::optional<Lv2Rig> rig(std::in_place);
    check("after loading and instantiate");
    rig->activate();
    check("after activate");
    for (const Cycle& cycle : cycles) {
        applyControlWords(defaultControlWords);
        rig->prepare(cycle.length, cycle.messages);
        applyControlWords(words);
        rig->runPrepared();
        check("after run");
    }
    applyControlWords(defaultControlWords);
    rig->collect();
    run.bits.resize(rig->outputCount());
    for (std::size_t output = 0; output < rig->outputCount(); ++output) {
        run.bits[output].resize(rig->recorded[output].size());
        std::memcpy(run.bits[output].data(), rig->recorded[output].data(),
                    rig->recorded[output].size() * sizeof(float));
    }
    applyControlWords(words);
    rig.reset();
    check("after cleanup");
    applyControlWords(defaultControlWords);
    return run;
}

TEST(Lv2HostFloatingPoint, EveryRunIsTheDefaultsAndTheHostKeepsItsWords) {
    const std::vector<Cycle> cycles = script();
    const Rendered reference = render(defaultControlWords, cycles);
    ASSERT_FALSE(reference.bits[0].empty());
    for (const Environment& environment : hostEnvironments) {
        SCOPED_TRACE(environment.name);
        const Rendered run = render(environment.words, cycles);
        EXPECT_EQ(run.bits.size(), reference.bits.size());
        for (std::size_t output = 0; output < run.bits.size(); ++output) {
            EXPECT_TRUE(run.bits[output] == reference.bits[output]) << "output " << output;
        }
        for (const std::string& fault : run.faults) {
            ADD_FAILURE() << fault << " where the host has " << describe(environment.words);
        }
    }
}

} // namespace
} // namespace tactorium::testing
