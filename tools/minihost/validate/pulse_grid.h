// The pulse grid of a run: whether "Pulse Out" gives the pulses the host's grid asks for, from
// the first sample after every start, seek, tempo or divide change on, with no pulse cut short;
// and whether a stopped clock runs at its tempo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tactorium::minihost {

// A stretch of a run between discontinuities (a seek, a tempo or divide change, a start or a
// stop), in host beats as the host reports them. `startElapsed` is its start on the elapsed
// count (beats at the tempo since the run began, which no seek or stop moves), and
// `beatsPerSample` the tempo there. An unchecked one is left out; in one whose tempo ramps the
// widths of pulses are not measured, since the grid's half pulse changes under each.
struct Segment {
    double startBeat = 0.0;
    double endBeat = 0.0;
    std::int32_t divide = 0;
    bool running = false;
    bool checked = true;
    double startElapsed = 0.0;
    double beatsPerSample = 0.0;
    bool ramps = false;
};

// A change of "Pulse Out" between its low level (0.0) and a high one: the host's beat and the
// elapsed count at its sample, the tempo there, and the segment it fell in.
struct PulseChange {
    double beat = 0.0;
    double elapsed = 0.0;
    double beatsPerSample = 0.0;
    bool rising = true;
    std::size_t segment = 0;
};

// Empty when every checked segment holds; otherwise its first problem, in words. From the
// segment's start on (or, with `settleBeats` above 0, from the first whole beat that many beats
// after it):
//   - while running, the rising edges counted equal the points of the host's pulse grid (beat
//     position times divide a whole number) in that stretch; a point within a sample before its
//     start or within half a pulse before its end may have its edge or not, since an edge may
//     lie up to a sample after its point;
//   - while running, no pulse and no gap between pulses is shorter than the grid's half pulse
//     less 2 samples, except one that began at or before the segment's start (cut by the
//     change itself);
//   - while running, each whole beat holds exactly the divide in rising edges, a beat's window
//     starting half a pulse early;
//   - while stopped, each pulse and gap that began after the segment's start lasts half a pulse
//     of the tempo, within 2 samples, across a tempo change too.
std::string pulseGridProblem(const std::vector<Segment>& segments,
                             const std::vector<PulseChange>& changes, double settleBeats);

// The longest stretch between two rising edges, in host beats, for a run without seeks.
double longestSilence(const std::vector<PulseChange>& changes);

} // namespace tactorium::minihost
