// The choices of an enumerated pin, read from the module's choice list, and the choice nearest
// to a value that a host's control port holds.
#pragma once

#include "host_kit/choice_list.h"

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

class DivideChoices {
  public:
    static constexpr std::size_t maxChoices = 32;

    // From the module's choice list and the default's text, whose labels point into the list.
    // False when the list does not read, is longer than maxChoices, or the default is not one
    // of the choices.
    bool read(const char* list, const char* defaultText);

    std::size_t size() const { return count; }
    const hostkit::Choice& operator[](std::size_t i) const { return choices[i]; }
    std::int32_t getDefaultValue() const { return defaultValue; }

    // The choice nearest to `value`; of two as near, the one listed first. A value that is not
    // a number gives the default; an infinite one the outermost choice on its side. Allocates
    // nothing.
    std::int32_t nearest(double value) const;

  private:
    hostkit::Choice choices[maxChoices];
    std::size_t count = 0;
    std::int32_t defaultValue = 0;
};

} // namespace tactorium::lv2
