// The random streams of the validation battery: a seed and a check's name name one stream, the
// same in every build, so that a replay printed by one build runs the same cases in another.
#include "tools/minihost/validate/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tactorium::minihost::testing {
namespace {

// The first draws of a few named streams, as every build must give them: a hash of the name
// that depended on the platform (std::hash, a signed char) would move them in one build.
TEST(MinihostRandomSource, ANamedStreamIsTheSameInEveryBuild) {
    const struct {
        std::uint64_t seed;
        const char* name;
        std::uint64_t first;
        std::uint64_t second;
    } cases[] = {
        {1, "events.divide", 0x12BA914B9B28FA41ull, 0x8A3F0B1C8B368DCCull},
        {2, "events.divide", 0xBA08600F1453B740ull, 0x3DAF19C1BA1EC467ull},
        {1, "transport.hostile-answers", 0x47AC5C58EB6BFB62ull, 0xAE12DC8AFDFDF1E4ull},
        {2, "transport.hostile-answers", 0x5489DB66377561ECull, 0x91437B9682B85AD4ull},
    };
    for (const auto& c : cases) {
        RandomSource random = RandomSource::named(c.seed, c.name);
        EXPECT_EQ(random.next(), c.first) << c.name << " seed " << c.seed;
        EXPECT_EQ(random.next(), c.second) << c.name << " seed " << c.seed;
    }
}

} // namespace
} // namespace tactorium::minihost::testing
