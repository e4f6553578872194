// What the plug-in with audio outputs puts on its ports. An audio port may feed a bus that
// reaches the speakers, so no level there leaves -1.0 to 1.0: "Tempo Out" carries the tempo
// divided by 1000 (the module's level, a tenth of the tempo, divided by 100), which keeps
// every tempo up to 1000 bpm apart, and every level is held inside the range. The CV plug-in
// carries the module's levels as they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tactorium::lv2 {

// An output, by the module's name for it, whose level is divided on its way to an audio port:
// by what, and what the port's name adds to the output's name to say so.
struct AudioScale {
    std::string_view output;
    float divisor;
    const char* nameSuffix;
};
inline constexpr AudioScale audioScales[] = {{"Tempo Out", 100.0f, " (bpm/1000)"}};

// The scale of the output named `output`: its entry above, else its level as it is.
inline AudioScale audioScaleOf(std::string_view output) noexcept {
    for (const AudioScale& scale : audioScales) {
        if (scale.output == output) {
            return scale;
        }
    }
    return {output, 1.0f, ""};
}

// The module's levels in the first `length` samples of each of `count` buffers (null: not
// connected) brought into the audio ports' range, in place, buffer i divided by divisors[i].
inline void intoAudioRange(float* const out[], const float divisors[], std::size_t count,
                           std::size_t length) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        if (out[i] == nullptr) {
            continue;
        }
        const float divisor = divisors[i];
        std::transform(out[i], out[i] + length, out[i],
                       [divisor](float level) { return std::clamp(level / divisor, -1.0f, 1.0f); });
    }
}

} // namespace tactorium::lv2
