#!/usr/bin/env python3
"""Checks the clock's outputs through a reverse play in Ardour, as the output probe kept them.

Arguments: the probe's samples (four float channels a sample: Pulse Out, Bar Start, Tempo Out,
Transport Run), its position log (the time:Position messages, each from the sample it came at),
the tempo in bpm of a session of one tempo, and the divide. The host's timeline sample at each
sample is the last message's frame moved on by its speed. Checked, from the first sample the
transport rolls on: Transport Run 1.0 on every sample played forward and 0.0 on every one played
backwards; Tempo Out the host's tempo throughout; no high or low run of Pulse Out shorter than
the grid's half-pulse less 2 samples, but the two the play forward again makes: there the pulse
begins afresh on the grid, as at every start, cutting the one running free; and over the
forward stretch after the reverse one, from its first sample, a rising edge within a sample of
each point of the host's pulse grid and no other. Exit status 0 when everything holds, 1
otherwise, each fault on a line of its own."""

import array
import math
import re
import sys

from capture_check import ON_GRID, tempo_level

RATE = 48000


def read_samples(path):
    samples = array.array("f")
    with open(path, "rb") as source:
        samples.frombytes(source.read())
    return [samples[c::4] for c in range(4)]


def read_timeline(path, length):
    """The host's frame and speed at every sample, from the last message before it."""
    frame, speed = [0.0] * length, [0.0] * length
    messages = []
    for line in open(path):
        fields = dict(re.findall(r"(\w+)=[A-Z]([-\d.e]+)", line))
        if "frame" in fields and "speed" in fields:
            messages.append((int(line.split()[0]), float(fields["frame"]), float(fields["speed"])))
    messages.append((length, 0.0, 0.0))
    for (at, told, moving), (until, _, _) in zip(messages, messages[1:]):
        for i in range(at, min(until, length)):
            frame[i] = told + (i - at) * moving
            speed[i] = moving
    return frame, speed


def stretches(speed, sign):
    """(start, end) of each run of samples whose speed has the given sign."""
    out, start = [], None
    for i, s in enumerate(speed + [0.0]):
        inside = s * sign > 0
        if inside and start is None:
            start = i
        elif not inside and start is not None:
            out.append((start, i))
            start = None
    return out


def main():
    samples_path, log_path, bpm, divide = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(
        sys.argv[4])
    pulse, _, tempo_out, run = read_samples(samples_path)
    frame, speed = read_timeline(log_path, len(pulse))
    faults = []
    forward, backward = stretches(speed, 1), stretches(speed, -1)
    if len(forward) != 2 or len(backward) != 1 or not (
            forward[0][1] <= backward[0][0] < backward[0][1] <= forward[1][0]):
        faults.append(f"the transport played forward {forward} and backwards {backward}, not "
                      f"forward, backwards and forward again")
        forward, backward = forward[:2], backward[:1]
    first = forward[0][0] if forward else 0
    last = forward[-1][1] if forward else len(pulse)
    for label, spans, level in (("forward", forward, 1.0), ("backwards", backward, 0.0)):
        for start, end in spans:
            wrong = [i for i in range(start, end) if run[i] != level]
            if wrong:
                faults.append(f"Transport Run {run[wrong[0]]} at {wrong[0]} ({len(wrong)} samples) "
                              f"played {label} from {start} to {end}")
    expected_tempo = tempo_level(bpm, True)
    wrong = [i for i in range(first, last) if abs(tempo_out[i] - expected_tempo) > 1e-5]
    if wrong:
        faults.append(f"Tempo Out {tempo_out[wrong[0]]} at {wrong[0]}, not {expected_tempo}")

    per_pulse = 60.0 * RATE / (bpm * divide)
    shortest_allowed = per_pulse / 2 - 2
    changes = [i for i in range(first + 1, last) if (pulse[i] > 0.0) != (pulse[i - 1] > 0.0)]
    resume = forward[-1][0] if len(forward) == 2 else None
    shortest = None
    for a, b in zip(changes, changes[1:]):
        if resume is not None and a <= resume <= b:
            print(f"Pulse Out {b - a} samples {'high' if pulse[a] > 0.0 else 'low'} from {a} to "
                  f"{b}, at the play forward from {resume}")
            continue
        shortest = b - a if shortest is None else min(shortest, b - a)
        if b - a < shortest_allowed:
            level = "high" if pulse[a] > 0.0 else "low"
            faults.append(f"Pulse Out {level} from {a} to {b}, {b - a} samples, shorter than "
                          f"{shortest_allowed:g}")

    for start, end in forward[1:]:
        edges = [i for i in range(start + 1, end) if pulse[i] > 0.0 >= pulse[i - 1]]
        if pulse[start] > 0.0:
            edges.insert(0, start)
        grid = [k * per_pulse for k in range(math.ceil(frame[start] / per_pulse - 1e-9),
                                             math.floor((frame[end - 1] + 1) / per_pulse) + 1)]
        for e in edges:
            off = frame[e] - round(frame[e] / per_pulse) * per_pulse
            if abs(off) > ON_GRID:
                faults.append(f"Pulse Out rises at {e}, {off:.3f} samples off the grid")
        near_end = [g for g in grid if g > frame[end - 1] - ON_GRID]
        if not len(grid) - len(near_end) <= len(edges) <= len(grid):
            faults.append(f"Pulse Out rose {len(edges)} times from {start} to {end}, the grid "
                          f"has {len(grid)}")
        print(f"forward from {start} to {end}: {len(edges)} pulses, the grid has {len(grid)}")
    print(f"backwards {backward}; the shortest run of Pulse Out {shortest} samples "
          f"(half a pulse less 2: {shortest_allowed:g})")
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
