// Events that the host queues come from the instance's pool: once it holds as many as the host
// queues at once, queueing and processing them allocates nothing, in whatever order they come.
// More at once than it holds still works; only the block that first needs more allocates.
#include "measure/counting_allocator.h"
#include "tests/clock_rig.h"
#include "tests/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace tactorium::testing {
namespace {

using measure::AllocationCounter;
using measure::AllocationScope;

constexpr std::uint32_t blockLength = 512;
constexpr int blocks = 24;

struct Rendered {
    std::vector<std::size_t> allocationsPerBlock;
    std::vector<Announcement> announcements;
};

// Blocks of `blockLength`, each with `perBlock` "Pulse Divide" choices at distinct samples
// inside it, alternating between 4 and 8, queued in time order or shuffled.
Rendered queueAndProcess(std::uint32_t perBlock, bool shuffled) {
    ClockRig rig;
    rig.transport = Transport::runningFrom(0.25);
    rig.host.calls.reserve(16384);
    std::vector<std::uint32_t> order(perBlock);
    std::uint32_t seed = 12345;
    Rendered result;
    for (int b = 0; b < blocks; ++b) {
        std::iota(order.begin(), order.end(), 0u);
        if (shuffled) {
            for (std::uint32_t i = perBlock; i > 1; --i) {
                seed = seed * 1664525u + 1013904223u;
                std::swap(order[i - 1], order[(seed >> 8) % i]);
            }
        }
        AllocationScope scope;
        for (std::uint32_t i : order) {
            const std::uint32_t at = (2 * i + 1) * blockLength / (2 * perBlock);
            rig.queueDivide(rig.hostSample + at, (b + static_cast<int>(i)) % 2 != 0 ? 8 : 4);
        }
        rig.block(blockLength);
        result.allocationsPerBlock.push_back(scope.count());
    }
    EXPECT_TRUE(rig.clock->queueEmpty());
    result.announcements = rig.host.announcements();
    return result;
}

class QueuedEvents : public ::testing::TestWithParam<std::uint32_t> {
  protected:
    void TearDown() override { AllocationCounter::reset(); }
};

TEST_P(QueuedEvents, ComeFromThePoolInWhateverOrder) {
    const std::uint32_t perBlock = GetParam();
    const Rendered inOrder = queueAndProcess(perBlock, false);
    const Rendered shuffled = queueAndProcess(perBlock, true);
    for (const Rendered* run : {&inOrder, &shuffled}) {
        const bool pastThePool = perBlock > EventQueue::initialCapacity;
        EXPECT_EQ(run->allocationsPerBlock.front() > 0, pastThePool);
        EXPECT_TRUE(std::all_of(run->allocationsPerBlock.begin() + 1,
                                run->allocationsPerBlock.end(),
                                [](std::size_t count) { return count == 0; }));
    }
    ASSERT_FALSE(inOrder.announcements.empty());
    EXPECT_EQ(shuffled.announcements, inOrder.announcements);
}

INSTANTIATE_TEST_SUITE_P(PerBlock, QueuedEvents,
                         ::testing::Values(1u, 16u, EventQueue::initialCapacity, 200u));

} // namespace
} // namespace tactorium::testing
