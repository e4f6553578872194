/*
 * Converts numbers to and from text with std::to_chars and std::from_chars. The parsers accept a
 * text only if the conversion succeeds and consumes all of it.
 */
#include "tools/minihost/number_text.h"

#include <charconv>
#include <cmath>

namespace minihost {

namespace {

// T stays the caller's type because the shortest form depends on it: 0.1f gives "0.1", but widened
// to double first it would give "0.10000000149011612".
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

std::optional<double> parseDouble(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // "1.5x" stops before the end and "inf" is not finite, so both are refused, as is an empty
    // text.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // "12.5" stops at the point, and a value beyond long long reports an error; neither gives a
    // number.
    if (result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace minihost
