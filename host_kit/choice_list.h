// An enumerated input's choice list as the host interface writes it ("value=label" entries,
// see host/pin_properties.h), read without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tactorium::hostkit {

struct Choice {
    std::int32_t value = 0;
    std::string_view label; // into the list's text
};

// A choice's value, or a default naming one: the whole text is the number, or nothing reads.
std::optional<std::int32_t> readChoiceValue(std::string_view text) noexcept;

// One entry, "value=label", with no comma in it.
std::optional<Choice> readChoice(std::string_view entry) noexcept;

// Hands each entry of `list` in order to `take`, a function of a Choice answering whether to go
// on. True when every entry reads and `take` took them all; false for an empty list, at the
// first entry that does not read (the entries before it have been handed over) and when `take`
// answers false.
template <typename Take> bool readChoiceList(std::string_view list, Take&& take) {
    if (list.empty()) {
        return false;
    }
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::optional<Choice> choice = readChoice(list.substr(0, comma));
        if (!choice || !take(*choice)) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        list.remove_prefix(comma + 1);
    }
}

} // namespace tactorium::hostkit
