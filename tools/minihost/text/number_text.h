// Numbers as text, the same in every build: shortest round-trip forms, independent of the C
// library's printf and of the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tactorium::minihost {

std::string formatFloat(float value);
std::string formatDouble(double value);
// A fixed number of decimals, for summaries meant for people.
std::string formatFixed(double value, int decimals);
// A size in bytes for people: "512 bytes", "3.2 MB", "141.1 GB" (powers of 1000).
std::string formatBytes(std::uint64_t bytes);

// Whole text or nothing: no leading or trailing characters, finite results only.
std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInteger(std::string_view text);

} // namespace tactorium::minihost
