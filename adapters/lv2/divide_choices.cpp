#include "adapters/lv2/divide_choices.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tactorium::lv2 {

namespace {

constexpr double maxMagnitude = 1e12;

bool wholeNumber(std::string_view text, std::int32_t& value) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && last == end && !text.empty();
}

} // namespace

bool DivideChoices::read(const char* list, const char* defaultText) {
    count_ = 0;
    if (list == nullptr || defaultText == nullptr || !wholeNumber(defaultText, default_)) {
        return false;
    }
    std::string_view rest(list);
    bool defaultListed = false;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos || equals + 1 == entry.size() ||
            count_ == maxChoices) {
            return false;
        }
        DivideChoice& choice = choices_[count_];
        if (!wholeNumber(entry.substr(0, equals), choice.value)) {
            return false;
        }
        choice.label = entry.substr(equals + 1);
        defaultListed = defaultListed || choice.value == default_;
        ++count_;
    }
    return count_ > 0 && defaultListed;
}

std::int32_t DivideChoices::nearest(double value) const {
    if (std::isnan(value)) {
        return default_;
    }
    // An infinite value is nearest to the outermost choice on its side.
    value = std::clamp(value, -maxMagnitude, maxMagnitude);
    std::int32_t best = default_;
    double bestDistance = INFINITY;
    for (std::size_t i = 0; i < count_; ++i) {
        const double distance = std::fabs(value - static_cast<double>(choices_[i].value));
        if (distance < bestDistance) {
            best = choices_[i].value;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace tactorium::lv2
