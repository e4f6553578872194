// The clock's pins that minihost finds by name: the input a render sets, and the outputs its
// summary and the validation battery read. A module without one of them still loads; what
// needs the pin says so.
#pragma once

namespace minihost {

constexpr char pulseOutName[] = "Pulse Out";
constexpr char barStartName[] = "Bar Start";
constexpr char tempoOutName[] = "Tempo Out";
constexpr char transportRunName[] = "Transport Run";
constexpr char pulseDivideName[] = "Pulse Divide";

} // namespace minihost
