// Instances of the loaded plug-in at work on several threads at once, as in a host that runs
// its patches' modules on a pool of audio threads: while some instances process, others are
// created, opened and closed, and one answers description requests. Each instance must produce
// and announce exactly what it does when it runs alone.
#include "tests/plugin/plugin_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr unsigned threadCount = 6;
constexpr std::uint32_t sessionCount = 48;
constexpr std::uint32_t describeRounds = 400;

// Long sessions between short ones, so that instances come and go while others process.
std::uint32_t stepsOf(std::uint32_t session) {
    return session % 4 == 0 ? 1000 : 1 + session % 7;
}

SessionRecord runSession(PluginEntry entry, std::uint32_t session) {
    PluginSession driven(entry, 1000 + session);
    // Blocks in slices, with a description request between slices.
    for (std::uint32_t done = 0; done < stepsOf(session); done += 25) {
        driven.run(25 < stepsOf(session) - done ? 25 : stepsOf(session) - done);
        driven.describe();
    }
    driven.close();
    return driven.getRecord();
}

SessionRecord describeOnly(PluginEntry entry) {
    PluginSession described(entry, 7);
    for (std::uint32_t round = 0; round < describeRounds; ++round) {
        described.describe();
    }
    described.close();
    return described.getRecord();
}

TEST(PluginThreads, EachInstanceProducesWhatItProducesAlone) {
    hostkit::PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    const PluginEntry entry = library.getEntry();

    std::vector<SessionRecord> alone;
    for (std::uint32_t session = 0; session < sessionCount; ++session) {
        alone.push_back(runSession(entry, session));
    }
    const SessionRecord describedAlone = describeOnly(entry);

    // Sessions are handed out with relaxed operations only, so that the hand-out orders
    // nothing between the threads: whatever the plug-in shares between instances stays
    // unordered and visible to a race detector.
    std::vector<SessionRecord> together(sessionCount);
    SessionRecord describedTogether;
    std::atomic<std::uint32_t> nextSession{0};
    std::atomic<bool> start{false};
    const auto worker = [&] {
        while (!start.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        for (;;) {
            const std::uint32_t session = nextSession.fetch_add(1, std::memory_order_relaxed);
            if (session >= sessionCount) {
                return;
            }
            together[session] = runSession(entry, session);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) {
        threads.emplace_back(worker);
    }
    threads.emplace_back([&] {
        while (!start.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        describedTogether = describeOnly(entry);
    });
    start.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (std::uint32_t session = 0; session < sessionCount; ++session) {
        ASSERT_NE(alone[session].samples, 0u) << "session " << session;
        EXPECT_TRUE(together[session] == alone[session]) << "session " << session;
    }
    EXPECT_TRUE(describedTogether == describedAlone);
}

} // namespace
} // namespace tactorium::testing
