// What a plug-in built on the hosted clock is told as ClockPlugin runs: where the transport it
// hears changes, and the levels of each window once the module has written them. Both are
// told in the audio thread, in the order of the samples within a window; the window's levels
// come after every change heard in it. A window in which no level changed and no change was
// told is told only while the observer asks for every window.
#pragma once

#include "adapters/lv2/announced_levels.h"
#include "host/time_info.h"

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

class ClockObserver {
  public:
    // The transport as heard changes at `sample` (samples since activation): `before` and
    // `after` are the answers for a call from that sample before and after the change. The
    // module is called afresh from that sample.
    virtual void transportChanged(std::uint64_t sample, const TimeInfo& before,
                                  const TimeInfo& after) noexcept = 0;
    // The window of `length` samples from sample `start` is written: `changes` holds where
    // each output's level changes in it, and output i's level at a change at position p is
    // written[i * stride + p]; before the first change an output keeps the level the last
    // window ended with.
    virtual void windowWritten(std::uint64_t start, std::uint32_t length,
                               const AnnouncedLevels& changes, const float* written,
                               std::size_t stride) noexcept = 0;

    // Whether the observer is to be told of a window in which nothing changed.
    bool wantsEveryWindow() const noexcept { return everyWindow; }

  protected:
    ~ClockObserver() = default;

    bool everyWindow = false;
};

} // namespace tactorium::lv2
