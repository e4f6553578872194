// What the plug-in with audio outputs puts on its ports. An audio port may feed a bus that
// reaches the speakers, so no level there leaves -1.0 to 1.0: "Tempo Out" carries the tempo
// divided by 1000 (the module's level, a tenth of the tempo, divided by 100), which keeps
// every tempo up to 1000 bpm apart, and every level is held inside the range. The CV plug-in
// carries the module's levels as they are.
#pragma once

#include "adapters/lv2/module_host.h"

#include <algorithm>
#include <cstddef>

namespace tactorium::lv2 {

// By the module's outputs in pin order: what the module's level is divided by, and what the
// port's name adds to the output's name to say so.
inline constexpr float audioDivisors[ModuleHost::outputCount] = {1.0f, 1.0f, 100.0f, 1.0f};
inline constexpr const char* audioNameSuffixes[ModuleHost::outputCount] = {"", "", " (bpm/1000)",
                                                                           ""};

// The module's levels in the first `length` samples of each buffer (null: not connected)
// brought into the audio ports' range, in place.
inline void intoAudioRange(float* const out[ModuleHost::outputCount], std::size_t length) noexcept {
    for (std::size_t i = 0; i < ModuleHost::outputCount; ++i) {
        if (out[i] == nullptr) {
            continue;
        }
        const float divisor = audioDivisors[i];
        std::transform(out[i], out[i] + length, out[i],
                       [divisor](float level) { return std::clamp(level / divisor, -1.0f, 1.0f); });
    }
}

} // namespace tactorium::lv2
