/*
 * Makes the next narrow take its message's interval whole.
 */
#include "adapters/lv2/rounding_tracker.h"

namespace tactorium::lv2 {

void RoundingTracker::forget() noexcept {
    // The old low and high stay, but no longer constrain narrow.
    bounded = false;
    easing = false;
}

} // namespace tactorium::lv2
