// The host interface is one set of C headers for C and C++ alike: a host or module written in
// C sees the records exactly as this library does.
#include "tests/host_layout.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(HostInterface, CAndCppLayTheRecordsOutAlike) {
    const HostLayoutEntry inCpp[] = {HOST_LAYOUT(HOST_LAYOUT_ENTRY)};
    ASSERT_EQ(hostLayoutInCLength, std::size(inCpp));
    for (std::size_t i = 0; i < std::size(inCpp); ++i) {
        EXPECT_EQ(hostLayoutInC[i].value, inCpp[i].value) << inCpp[i].what;
    }
}

} // namespace
