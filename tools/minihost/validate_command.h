// `minihost validate`: a battery of checks on a plug-in, each printed PASS or FAIL with a
// one-line reason; the exit status is non-zero when any check fails. Every random case
// follows from the seed, so a failure can be run again exactly.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace minihost {

struct ValidateOptions {
    std::string plugin;
    std::uint64_t seed = 1;
    std::int32_t repeat = 1;
};

constexpr std::int32_t maxRepeat = 1000;

int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err);

} // namespace minihost
