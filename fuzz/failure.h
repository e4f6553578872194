// How a broken promise of the module ends a fuzzed program: a message and an abort, which
// libFuzzer reports as a crash and saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tactorium::fuzzing {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "host program: %s\n", what);
    std::abort();
}

} // namespace tactorium::fuzzing
