/*
 * Parses a choice list into a fixed array, then maps a control value to a choice by scanning that
 * array for the smallest distance.
 */
#include "adapters/lv2/divide_choices.h"

#include <algorithm>
#include <cmath>

namespace tactorium::lv2 {

namespace {

// Far outside the 32-bit range, so clamping never changes which choice is nearest, yet small
// enough for a double to tell distances apart that differ by 1. Left infinite, a value would have
// an infinite distance to every choice and none would pass the strict comparison.
constexpr double maxMagnitude = 1e12;

} // namespace

bool DivideChoices::read(const char* list, const char* defaultText) {
    count = 0;
    // Parsed before the list because the callback compares each choice with it.
    const std::optional<std::int32_t> listedDefault =
        defaultText != nullptr ? hostkit::readChoiceValue(defaultText) : std::nullopt;
    if (list == nullptr || !listedDefault) {
        return false;
    }
    defaultValue = *listedDefault;
    bool defaultListed = false;
    const bool read = hostkit::readChoiceList(list, [this, &defaultListed](hostkit::Choice choice) {
        if (count == maxChoices) {
            return false;
        }
        choices[count++] = choice;
        defaultListed = defaultListed || choice.value == defaultValue;
        return true;
    });
    return read && defaultListed;
}

std::int32_t DivideChoices::nearest(double value) const {
    if (std::isnan(value)) {
        return defaultValue;
    }
    // An infinite value is nearest to the outermost choice on its side.
    value = std::clamp(value, -maxMagnitude, maxMagnitude);
    std::int32_t best = defaultValue;
    double bestDistance = INFINITY;
    for (std::size_t i = 0; i < count; ++i) {
        const double distance = std::fabs(value - static_cast<double>(choices[i].value));
        if (distance < bestDistance) {
            best = choices[i].value;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace tactorium::lv2
