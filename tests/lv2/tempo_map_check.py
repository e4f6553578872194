#!/usr/bin/env python3
"""Checks a recording of the clock's outputs in Ardour against Ardour's own tempo map.

The recording is the four channels of one clock instance (Pulse Out, Bar Start, Tempo Out,
Transport Run) in float WAV files, recorded from a roll; --region POSITION,START places it on
the timeline as Ardour reports the region. The grid file holds the lines "grid PULSE SAMPLE"
that ardour_tempo_map.lua prints: the sample of every point of the pulse grid, from Ardour's
tempo map. Ardour places what a track records from a bus a cycle and some samples behind the
timeline; --delay LOW,HIGH is the range in which that delay is found from the pulses.

From --settle beats after the first grid point of the roll to the end, for every grid point:
  - exactly one rising edge of Pulse Out lies within half a pulse of it, and within 1 sample
    (or the samples --allow gives for the beats around it);
  - Bar Start rises within as much of every fourth beat and nowhere else;
  - Tempo Out is the tempo the grid shows there divided by 1000, as the plug-in with audio
    outputs carries it (within the fraction --allow gives),
    and Transport Run is 1.0.
Prints the largest and the mean distance from the grid and the largest departure of Tempo Out
from the grid's tempo in each range of beats given and elsewhere.
Exit status 0 when everything holds, 1 otherwise, each fault on a line of its own."""

import argparse
import bisect
import importlib.util
import os
import sys

ON_GRID = 1.01

module_file = importlib.util.spec_from_file_location(
    "capture_check", os.path.join(os.path.dirname(os.path.abspath(__file__)), "capture_check.py"))
capture_check = importlib.util.module_from_spec(module_file)
module_file.loader.exec_module(capture_check)


def nearest(sorted_values, x):
    i = bisect.bisect_left(sorted_values, x)
    best = None
    for j in (i - 1, i):
        if 0 <= j < len(sorted_values):
            if best is None or abs(sorted_values[j] - x) < abs(best - x):
                best = sorted_values[j]
    return best


# Tempo Out per bpm on the plug-in's audio ports.
TEMPO_LEVEL = 0.001


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wav", nargs="+")
    parser.add_argument("--region", required=True, help="POSITION,START of the recorded region")
    parser.add_argument("--grid", required=True, help="the Lua session's output")
    parser.add_argument("--divide", type=int, required=True)
    parser.add_argument("--delay", required=True, help="LOW,HIGH")
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--allow", action="append", default=[],
                        help="FROM:TO:SAMPLES:TEMPO_FRACTION for the beats from FROM to TO")
    args = parser.parse_args()

    channels, rate = [], None
    for path in args.wav:
        more, rate = capture_check.read_wav(path)
        channels += more
    if len(channels) != 4:
        raise SystemExit(f"{len(channels)} channels recorded, expected 4")
    pulse, bar, tempo_out, run = channels
    position, start = (int(x) for x in args.region.split(","))
    grid = {}
    for line in open(args.grid):
        words = line.split()
        if len(words) == 3 and words[0] == "grid":
            grid[int(words[1])] = int(words[2])
    pulses = sorted(grid)
    if not pulses:
        raise SystemExit("no grid points")
    allowances = []
    for allow in args.allow:
        a, b, samples, tempo = (float(x) for x in allow.split(":"))
        allowances.append((a, b, samples, tempo))

    def allowance(beat):
        for a, b, samples, tempo in allowances:
            if a <= beat < b:
                return (a, b), samples, tempo
        return None, ON_GRID, 3e-4

    low, high = (int(x) for x in args.delay.split(","))
    rising = capture_check.rising(pulse)
    bar_rising = capture_check.rising(bar)
    grid_samples = sorted(grid.values())

    def timeline(e, delay):
        return position - start + e - delay

    def on_grid_count(delay):
        count = 0
        for e in rising:
            t = timeline(e, delay)
            g = nearest(grid_samples, t)
            if g is not None and abs(t - g) <= ON_GRID:
                count += 1
        return count

    delay = max(range(low, high + 1), key=on_grid_count)
    print(f"the recording lies {delay} samples behind the timeline")
    # Before the roll's first sample, where Transport Run rises, the file holds the clock
    # running free: a pulse that rose there, just before the roll, is none of the grid's.
    roll = next((i for i, level in enumerate(run) if level == 1.0), len(run))
    edges = [timeline(e, delay) for e in rising if e >= roll]
    bar_edges = [timeline(e, delay) for e in bar_rising if e >= roll]
    end = timeline(len(pulse) - 1, delay)

    faults = []
    first_beat = pulses[0] / args.divide
    worst = {}
    worst_tempo = {}
    total = {}
    checked = 0
    bars_checked = 0
    for p in pulses:
        beat = p / args.divide
        g = grid[p]
        after = grid.get(p + 1)
        if beat < first_beat + args.settle or after is None or after > end:
            continue
        before = grid.get(p - 1, 2 * g - after)
        window, allowed, tempo_fraction = allowance(beat)
        near = [t for t in edges if (g + before) / 2 <= t < (g + after) / 2]
        if len(near) != 1:
            faults.append(f"beat {beat:g}: {len(near)} rising edges of Pulse Out around {g}")
        if near:
            off = near[0] - g
            worst[window] = max(worst.get(window, 0.0), abs(off))
            count, summed = total.get(window, (0, 0))
            total[window] = (count + 1, summed + abs(off))
            if abs(off) > allowed:
                faults.append(f"beat {beat:g}: Pulse Out rises {off:+d} samples off Ardour's {g}")
        is_bar = p % (4 * args.divide) == 0
        bar_near = [t for t in bar_edges if (g + before) / 2 <= t < (g + after) / 2]
        if len(bar_near) != (1 if is_bar else 0):
            faults.append(f"beat {beat:g}: Bar Start rose {len(bar_near)} times around {g}")
        elif is_bar:
            bars_checked += 1
            if abs(bar_near[0] - g) > allowed:
                faults.append(f"beat {beat:g}: Bar Start rises {bar_near[0] - g:+d} samples off")
        if near:
            # The tempo there, from the pulses on either side; Ardour gives whole samples, so
            # the figure is good to a ten-thousandth.
            shown = 60.0 * rate / (args.divide * (after - before) / 2)
            index = near[0] + delay - (position - start)
            level = tempo_out[min(index + 1, len(tempo_out) - 1)]
            worst_tempo[window] = max(worst_tempo.get(window, 0.0), abs(level / (TEMPO_LEVEL * shown) - 1))
            if abs(level - TEMPO_LEVEL * shown) > tempo_fraction * TEMPO_LEVEL * shown:
                faults.append(f"beat {beat:g}: Tempo Out {level:.4f} where the grid shows "
                              f"{shown:.3f} bpm")
            if run[index] != 1.0:
                faults.append(f"beat {beat:g}: Transport Run {run[index]}")
        checked += 1
    if checked == 0:
        faults.append("no grid point to check")
    for fault in faults:
        print("FAIL:", fault)
    summary = "; ".join(
        (f"beats {w[0]:g} to {w[1]:g}" if w else "elsewhere") +
        f" at most {v:g} samples off, {total[w][1] / total[w][0]:.2f} on average, Tempo Out within"
        f" {100 * worst_tempo.get(w, 0.0):.2f} %"
        for w, v in sorted(worst.items(), key=lambda item: item[0] or (-1, -1)))
    print(f"{checked} pulses and {bars_checked} bar lines checked against Ardour's map: {summary}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
