// The queue's order whatever the sequence of inserts: an event goes after every queued event
// with an equal or earlier time, also when it lands at the end without a walk, after the queue
// has been drained, and after stale events have been moved up to the clock.
#include "framework/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tactorium::testing {
namespace {

struct Step {
    enum Kind { Insert, Pop, MoveUpTo } kind;
    std::uint32_t time = 0;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    switch (step.kind) {
    case Step::Insert:
        return out << "insert " << step.time;
    case Step::Pop:
        return out << "pop";
    case Step::MoveUpTo:
        return out << "moveUpTo " << step.time;
    }
    return out;
}

Step insert(std::uint32_t time) {
    return {Step::Insert, time};
}
Step pop() {
    return {Step::Pop};
}
Step moveUpTo(std::uint32_t clock) {
    return {Step::MoveUpTo, clock};
}

struct Queued {
    std::uint32_t time;
    std::int32_t id;
    bool operator==(const Queued&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Queued& q) {
    return out << q.time << "#" << q.id;
}

// Runs the steps on an EventQueue and on a plain model side by side, and drains both.
void runBoth(const std::vector<Step>& steps, std::vector<Queued>& fromQueue,
             std::vector<Queued>& fromModel) {
    EventQueue queue;
    std::vector<Queued> model;
    std::int32_t nextId = 0;
    // One event off both; false, and nothing taken, where only one of them has any left.
    auto take = [&]() {
        ModuleEvent* event = queue.popFront();
        if ((event == nullptr) != model.empty()) {
            ADD_FAILURE() << "the queue and the model disagree on being empty";
            if (event != nullptr) {
                queue.release(event);
            }
            return false;
        }
        if (event != nullptr) {
            fromQueue.push_back({event->time, event->value1});
            queue.release(event);
            fromModel.push_back(model.front());
            model.erase(model.begin());
        }
        return true;
    };
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Insert: {
            ModuleEvent* event = queue.acquire();
            ASSERT_NE(event, nullptr);
            event->time = step.time;
            event->value1 = nextId;
            queue.insert(event);
            const auto at =
                std::upper_bound(model.begin(), model.end(), step.time,
                                 [](std::uint32_t time, const Queued& q) { return time < q.time; });
            model.insert(at, {step.time, nextId});
            ++nextId;
            break;
        }
        case Step::Pop:
            if (!take()) {
                return;
            }
            break;
        case Step::MoveUpTo:
            queue.moveUpTo(step.time);
            for (Queued& q : model) {
                q.time = std::max(q.time, step.time);
            }
            break;
        }
    }
    while (!model.empty() && take()) {
    }
    EXPECT_TRUE(queue.empty());
}

class QueueOrder : public ::testing::TestWithParam<std::vector<Step>> {};

TEST_P(QueueOrder, IsTheOrderOfTimeThenOfInsertion) {
    std::vector<Queued> fromQueue;
    std::vector<Queued> fromModel;
    runBoth(GetParam(), fromQueue, fromModel);
    EXPECT_EQ(fromQueue, fromModel);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, QueueOrder,
    ::testing::Values(
        // In time order, with equal times: every insert lands at the end.
        std::vector<Step>{insert(10), insert(20), insert(20), insert(30)},
        // Earlier ones go in front of and between the queued ones; the end stays the end.
        std::vector<Step>{insert(30), insert(10), insert(20), insert(30), insert(5), insert(40)},
        // Drained to empty and filled again: the new first event is also the last.
        std::vector<Step>{insert(10), insert(20), pop(), pop(), insert(5), insert(7), insert(6)},
        // Popping down to one event, then appending behind it and in front of it.
        std::vector<Step>{insert(10), insert(20), pop(), insert(20), insert(15), insert(25)},
        // Stale events moved up to the clock share its time and keep their order; later
        // inserts at that time go behind them.
        std::vector<Step>{insert(400), insert(450), insert(600), moveUpTo(500), insert(500),
                          insert(600), insert(450)},
        // Every event moved up: the last one is still the last.
        std::vector<Step>{insert(1), insert(2), moveUpTo(100), insert(100), insert(50)},
        // After pops the queue no longer starts the array: an insert near the front moves the
        // events before its place, one near the back those behind it.
        std::vector<Step>{insert(10), insert(20), insert(30), insert(40), pop(), pop(), insert(25),
                          insert(30), insert(25), insert(45)}));

// Many events at few distinct times, inserted in any order between pops and realignments: the
// pool grows while events wait, and the array fills to its end, both behind its first event
// and at its start.
std::vector<Step> shuffled(std::uint32_t seed, int steps, std::uint32_t times, int popEvery) {
    std::vector<Step> sequence;
    std::uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 1; i <= steps; ++i) {
        if (i % popEvery == 0) {
            sequence.push_back(pop());
        } else if (i % 97 == 0) {
            sequence.push_back(moveUpTo(next() % times));
        } else {
            sequence.push_back(insert(next() % times));
        }
    }
    return sequence;
}

INSTANTIATE_TEST_SUITE_P(Shuffled, QueueOrder,
                         ::testing::Values(shuffled(1, 3000, 50, 3), shuffled(2, 3000, 7, 2),
                                           shuffled(3, 3000, 1000, 5), shuffled(4, 200, 20, 1000)));

} // namespace
} // namespace tactorium::testing
