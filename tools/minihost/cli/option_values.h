// What the values of options used by more than one command must be, as CLI11 validators: each
// names the value in the help (NUMBER, N, SECONDS, FILE) and says in its error why a value
// is refused.
#pragma once

#include <CLI/CLI.hpp>

namespace tactorium::minihost {

// How long a plug-in run in a child may go without a step before it is stopped: a check, or
// describe's loading, takes a moment; a render has no limit unless one is given.
constexpr double checkTimeout = 60.0;

// Numbers are typed in decimal, as the help shows them: CLI11 would also take hex (0x10 for
// 16) and an empty value (for 0, or the default).
CLI::Validator decimalNumber();
CLI::Validator wholeNumber();
// A limit in seconds: above 0, and finite.
CLI::Validator positiveSeconds();
// An output is checked before the command, which may run long, rather than at its end.
CLI::Validator outputFile();

} // namespace tactorium::minihost
