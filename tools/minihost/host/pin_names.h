// The clock's outputs that a render's summary and the validation battery measure. The pin
// table tells an audio output by its direction and type but not what it carries, so these are
// found by the names the clock gives them; the divide input is the module's enumerated input.
// A module without one of them still loads; what needs the pin says so.
#pragma once

namespace tactorium::minihost {

constexpr char pulseOutName[] = "Pulse Out";
constexpr char barStartName[] = "Bar Start";
constexpr char tempoOutName[] = "Tempo Out";
constexpr char transportRunName[] = "Transport Run";

} // namespace tactorium::minihost
