/*
 * Splits a "value=label" entry at its first "=" and reads the number with std::from_chars, without
 * copying text or throwing.
 */
#include "host_kit/choice_list.h"

#include <charconv>

namespace tactorium::hostkit {

std::optional<std::int32_t> readChoiceValue(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first unusable character, so "8x" leaves last short of end and fails.
    if (error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<Choice> readChoice(std::string_view entry) noexcept {
    const std::size_t equals = entry.find('=');
    // Rejects "8=", whose label would be empty.
    if (equals == std::string_view::npos || equals + 1 == entry.size()) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> value = readChoiceValue(entry.substr(0, equals));
    if (!value) {
        return std::nullopt;
    }
    return Choice{*value, entry.substr(equals + 1)};
}

} // namespace tactorium::hostkit
