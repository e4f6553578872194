/*
 * Formats and parses through to_chars and from_chars, whose results carry an end pointer and an
 * error code in place of a terminating zero.
 */
#include "tools/minihost/text/number_text.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace tactorium::minihost {

namespace {

// The shortest form of a float or double fits well within 64 characters. T matters: 0.1f gives
// "0.1", but widened to double it would give "0.10000000149011612".
template <typename T> std::string shortest(T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

std::string formatFloat(float value) {
    return shortest(value);
}

std::string formatDouble(double value) {
    return shortest(value);
}

std::string formatFixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string formatBytes(std::uint64_t bytes) {
    const char* const units[] = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000) {
        return std::to_string(bytes) + " bytes";
    }
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 141120000000 bytes start as 141120000 kB and pass 141120 MB to give "141.1 GB". The second
    // condition stops at the last unit, so 5e15 bytes give "5000.0 TB".
    while (value >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    return formatFixed(value, 1) + " " + units[unit];
}

std::optional<double> parseDouble(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars accepts "inf" and "nan", hence the isfinite test; the end pointer rejects "3x".
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // Empty text and values beyond long long set the error code.
    if (result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace tactorium::minihost
