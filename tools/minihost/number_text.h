// Numbers as text, the same in every build: shortest round-trip forms, independent of the C
// library's printf and of the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace minihost {

std::string formatFloat(float value);
std::string formatDouble(double value);
// A fixed number of decimals, for summaries meant for people.
std::string formatFixed(double value, int decimals);

// Whole text or nothing: no leading or trailing characters, finite results only.
std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInteger(std::string_view text);

} // namespace minihost
