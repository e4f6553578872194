#!/usr/bin/env python3
"""Checks a recording of the clock's outputs against the host's own transport.

The recording is one or more float WAV files, their channels taken in order. Groups of four
channels are clock instances (Pulse Out, Bar Start, Tempo Out, Transport Run, in that
order); four further channels are the host's transport, sample by sample (beat whole part,
beat fraction, tempo in bpm, rolling as 1.0 or 0.0, anything else where the host gives no
bar and beat).

A host that records only while it rolls at one tempo is given as --grid BEAT,BPM instead of
the four transport channels: BEAT is the host's position at the recording's first sample; with
--loop START,END it plays the range from sample START to END of its timeline over and over.
A host whose recording lies a little behind its timeline (its capture alignment) is given
--delay LOW,HIGH: the delay in samples is then taken from the pulses, must lie in that
range, and every check is made against the grid so delayed.

Checked for each instance, over every rolling stretch of the transport, from `--settle`
beats after its start and after every relocation or tempo change to its end:
  - each rising edge of Pulse Out lies within 1 sample of the host's pulse grid (the beat
    position times the divide a whole number), and there is one for each point of the grid;
  - Bar Start rises at every bar line of 4 beats and nowhere else;
  - Tempo Out holds the host's tempo times 0.1 (with --audio-outputs, the plug-in with audio
    outputs, divided by 1000) and Transport Run 1.0;
and after a stop, from the first pulse a stopped clock makes on, Transport Run 0.0.

With --from-change the checks start at the first sample of every rolling stretch and after
every relocation or tempo change (no --settle), and are exact: the rising edges counted in each
stretch equal the points of the grid in it (one within a sample of either end may fall on
either side), Bar Start rises at every bar line from the first sample on, Transport Run is 1.0
from the very sample the transport rolls and 0.0 from the sample it stops. At a start or a
relocation a pulse begins afresh: Pulse Out (and Bar Start) high at the first sample count as
rising there, which must then be a point of the grid, and where the grid begins a pulse there,
it rises within a sample. Only a pulse that was high before the change too and stays high goes
on through it (a jump or a loop by whole pulses): that is no rising edge, and the grid must be
in the high half of a pulse there (for Bar Start, of a bar's first pulse).

With --pulses-file FILE the edges of the first instance are written there, one a line, as
samples since the start of the first rolling stretch, for comparing with another host.
Exit status 0 when everything holds, 1 otherwise, each fault on a line of its own."""

import argparse
import array
import math
import struct
import sys

# The clock places a tick up to one sample after its exact time. The recorded beat fraction
# is a float, good to 6e-8 beats, some thousandths of a sample: that much more is allowed.
ON_GRID = 1.01
# A host transport that does not move on at its tempo by more than this, in beats, between two
# samples has been relocated.
JUMP = 1e-4
BEATS_PER_BAR = 4


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    at, channels, rate, samples = 12, None, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            form, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if form == 0xFFFE:
                form = struct.unpack("<H", body[24:26])[0]
            if form != 3 or bits != 32:
                raise SystemExit(f"{path}: not 32-bit float samples")
        elif chunk == b"data":
            count = len(body) // (4 * channels)
            samples = array.array("f", body[:count * 4 * channels])
        at += 8 + size + (size & 1)
    if samples is None:
        raise SystemExit(f"{path}: no samples")
    return [samples[c::channels] for c in range(channels)], rate


def rising(trace):
    return [i for i in range(1, len(trace)) if trace[i] > trace[i - 1]]


class Transport:
    def __init__(self, whole, fraction, tempo, rolling, rate):
        self.beat = [w + f for w, f in zip(whole, fraction)]
        self.tempo = tempo
        self.rolling = rolling
        self.rate = rate

    def per_sample(self, i):
        return self.tempo[i] / (60.0 * self.rate)

    def stretches(self):
        """(start, end) of each rolling stretch."""
        out, start = [], None
        for i, r in enumerate(self.rolling):
            if r == 1.0 and start is None:
                start = i
            elif r != 1.0 and start is not None:
                out.append((start, i))
                start = None
        if start is not None:
            out.append((start, len(self.rolling)))
        return out

    def changes(self, start, end):
        """Samples inside a rolling stretch where the position jumps or the tempo changes."""
        out = []
        for i in range(start + 1, end):
            expected = self.beat[i - 1] + self.per_sample(i - 1)
            if self.tempo[i] != self.tempo[i - 1] or abs(self.beat[i] - expected) > JUMP:
                out.append(i)
        return out


def checked_ranges(transport, settle):
    """The stretches where the clock must be locked: each rolling stretch split at every
    change, minus `settle` beats after each start and change."""
    ranges = []
    for start, end in transport.stretches():
        marks = [start] + transport.changes(start, end) + [end]
        for a, b in zip(marks, marks[1:]):
            first = a + int(math.ceil(settle / transport.per_sample(a)))
            if first < b:
                ranges.append((first, b))
    return ranges


def fresh_starts(transport):
    """The samples where the transport starts or is relocated: a pulse begins afresh there."""
    out = set()
    for start, end in transport.stretches():
        out.add(start)
        out.update(i for i in transport.changes(start, end)
                   if transport.tempo[i] == transport.tempo[i - 1])
    return out


def held_through(trace, first):
    """Whether the level high at `first` was high before it too: a pulse that goes on."""
    return first > 0 and trace[first] > 0.0 and trace[first - 1] > 0.0


def rising_from(trace, first, fresh):
    """Rising edges from `first` on; at a fresh start a high first sample is one, unless the
    pulse goes on through it."""
    edges = [i for i in range(first + 1, len(trace)) if trace[i] > trace[i - 1]]
    if first in fresh:
        high = trace[first] > 0.0 and not held_through(trace, first)
    else:
        high = first > 0 and trace[first] > trace[first - 1]
    return ([first] if high else []) + edges


def points(low, high, step):
    """Multiples of `step` from `low` up to but not including `high`."""
    return max(0, math.ceil(high / step) - math.ceil(low / step))


def off_grid(beat, step, per_sample):
    """Samples from the nearest multiple of `step` beats."""
    return (beat / step - round(beat / step)) * step / per_sample


def check_exact(name, channels, divide, transport, ranges, fresh, faults):
    """The checks of --from-change that the settled ones leave out."""
    pulse, bar, _, run = channels
    for first, end in ranges:
        per_sample = transport.per_sample(first)
        slack = ON_GRID * per_sample
        start_beat, end_beat = transport.beat[first], transport.beat[end - 1] + per_sample
        for label, trace, step in (("Pulse Out", pulse, 1.0 / divide),
                                   ("Bar Start", bar, BEATS_PER_BAR)):
            edges = [e for e in rising_from(trace, first, fresh) if e < end]
            # A pulse that goes on through the change is high where the grid's pulse is: in
            # the high half of the pulse (of a bar's first pulse) the host stands in.
            high_part = 0.5 / divide
            into = start_beat - math.floor(start_beat / step) * step
            if first in fresh and held_through(trace, first) and into > high_part + slack:
                faults.append(f"{name}: {label} goes on high through {first}, the first sample "
                              f"after the change, where the grid is low")
            fewest = points(start_beat, end_beat - slack, step)
            most = points(start_beat - slack, end_beat + slack, step)
            if not fewest <= len(edges) <= most:
                grid = str(fewest) if fewest == most else f"{fewest} to {most}"
                faults.append(f"{name}: {label} rose {len(edges)} times from {first} to {end}, "
                              f"the grid has {grid}")
            if first in fresh and edges and edges[0] == first:
                off = off_grid(start_beat, step, per_sample)
                if abs(off) > ON_GRID:
                    faults.append(f"{name}: {label} high at {first}, the first sample after the "
                                  f"change, {off:.3f} samples off the grid")
            # A point of the grid at the first sample (or less than a sample before it) has its
            # edge there or up to a sample later.
            begins = points(start_beat - slack, start_beat + 0.5 * per_sample, step) > 0
            if first in fresh and begins and not (edges and edges[0] - first <= ON_GRID):
                faults.append(f"{name}: {label} does not rise within a sample of {first}, the "
                              f"first sample after the change, where the grid begins one")
            if label == "Bar Start":
                for e in edges:
                    off = off_grid(transport.beat[e], step, per_sample)
                    if abs(off) > ON_GRID:
                        faults.append(f"{name}: Bar Start rises at {e}, {off:.3f} samples off a bar")
    for start, end in transport.stretches():
        if start > 0 and not (run[start] == 1.0 and run[start - 1] != 1.0):
            rise = next((i for i in range(start, len(run)) if run[i] == 1.0 and run[i - 1] != 1.0),
                        None)
            faults.append(f"{name}: Transport Run rises at {rise}, the transport rolls at {start}")
        if end < len(run) and not (run[end] != 1.0 and run[end - 1] == 1.0):
            fall = next((i for i in range(end, len(run)) if run[i] != 1.0 and run[i - 1] == 1.0),
                        None)
            faults.append(f"{name}: Transport Run falls at {fall}, the transport stops at {end}")


def float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def tempo_level(bpm, audio_outputs):
    """Tempo Out as the plug-in computes it in floats: the module's tenth of the tempo, which
    audio ports carry divided by 100."""
    level = float32(bpm * float32(0.1))
    return float32(level / 100.0) if audio_outputs else level


def check_instance(name, channels, divide, transport, ranges, faults, exact=False,
                   audio_outputs=False):
    pulse, bar, tempo_out, run = channels
    pulse_edges = rising(pulse)
    bar_edges = rising(bar)
    checked_edges = 0
    for first, end in ranges:
        per_sample = transport.per_sample(first)
        per_pulse = 1.0 / (divide * per_sample)
        edges = [e for e in pulse_edges if first <= e < end]
        for e in edges:
            pulses = transport.beat[e] * divide
            off = (pulses - round(pulses)) * per_pulse
            if abs(off) > ON_GRID:
                faults.append(f"{name}: Pulse Out rises at {e}, {off:.3f} samples off the grid")
        grid = (transport.beat[end - 1] - transport.beat[first]) * divide
        if not exact and abs(len(edges) - grid) > 1.0:
            faults.append(f"{name}: {len(edges)} pulses from {first} to {end}, "
                          f"the grid has {grid:.1f}")
        checked_edges += len(edges)
        bars_seen = [e for e in bar_edges if first <= e < end]
        for e in bars_seen:
            bars = transport.beat[e] / BEATS_PER_BAR
            off = (bars - round(bars)) * BEATS_PER_BAR / per_sample
            if abs(off) > ON_GRID:
                faults.append(f"{name}: Bar Start rises at {e}, {off:.3f} samples off a bar")
        lines = math.floor(transport.beat[end - 1] / BEATS_PER_BAR) - math.floor(
            transport.beat[first] / BEATS_PER_BAR)
        if not exact and len(bars_seen) != lines:
            faults.append(f"{name}: Bar Start rose {len(bars_seen)} times from {first} to "
                          f"{end}, where {lines} bars begin")
        expected_tempo = tempo_level(transport.tempo[first], audio_outputs)
        for i in (first, (first + end) // 2, end - 1):
            if abs(tempo_out[i] - expected_tempo) > 1e-5:
                faults.append(f"{name}: Tempo Out {tempo_out[i]} at {i}, not {expected_tempo}")
            if run[i] != 1.0:
                faults.append(f"{name}: Transport Run {run[i]} at {i} while rolling")
    # After the last stop: once a stopped clock has made its next pulse, Transport Run says so.
    stretches = transport.stretches()
    if stretches and stretches[-1][1] < len(run):
        end = stretches[-1][1]
        after = [e for e in pulse_edges if e > end]
        if not after:
            faults.append(f"{name}: no pulse after the stop at {end} to show Transport Run")
        elif run[after[0]] != 0.0 or run[-1] != 0.0:
            faults.append(f"{name}: Transport Run is not 0.0 after the stop at {end}")
    return pulse_edges, checked_edges


def grid_transport(length, beat, bpm, rate, delay, loop=None):
    """A transport rolling at one tempo from `beat` at sample `delay` of the recording, and with
    a loop (START, END) in samples of the timeline back at START whenever it reaches END."""
    per_sample = bpm / (60.0 * rate)
    beats = [beat + (i - delay) * per_sample for i in range(length)]
    if loop:
        start, end = loop
        origin = round(beat / per_sample) - delay
        for i in range(delay, length):
            at = origin + i
            if at >= end:
                beats[i] = (start + (at - start) % (end - start)) * per_sample
    whole = [math.floor(b) for b in beats]
    fraction = [b - w for b, w in zip(beats, whole)]
    rolling = [1.0 if i >= delay else 0.0 for i in range(length)]
    return Transport(whole, fraction, [bpm] * length, rolling, rate)


def find_delay(edges, beat, bpm, divide, rate, low, high, until=None):
    """The delay in [low, high] that puts most of the later pulses up to sample `until` within a
    sample of the grid; the first beat of the recording is left out, as the clock may still be
    locking."""
    per_pulse = 60.0 * rate / (bpm * divide)
    later = [e for e in edges if e > 60.0 * rate / bpm + high and (until is None or e < until)]
    best, best_count = None, 0
    for delay in range(low, high + 1):
        count = 0
        for e in later:
            pulses = (e - delay) / per_pulse + beat * divide
            if abs(pulses - round(pulses)) * per_pulse <= ON_GRID:
                count += 1
        if count > best_count:
            best, best_count = delay, count
    return best if later and best_count * 2 > len(later) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wav", nargs="+")
    parser.add_argument("--grid", help="BEAT,BPM: the transport of a recording made rolling")
    parser.add_argument("--delay", help="LOW,HIGH: the range of the recording's delay")
    parser.add_argument("--loop", help="START,END: with --grid, the loop range the host plays, "
                        "in samples of its timeline")
    parser.add_argument("--divides", required=True,
                        help="the divide of each instance, in channel order, e.g. 4,24")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="beats after a start or a change that are not checked")
    parser.add_argument("--from-change", action="store_true",
                        help="check exactly from the first sample of every start and change")
    parser.add_argument("--min-stretches", type=int, default=1)
    parser.add_argument("--pulses-file")
    parser.add_argument("--audio-outputs", action="store_true",
                        help="the plug-in with audio outputs, whose Tempo Out is bpm / 1000")
    args = parser.parse_args()

    channels, rate = [], None
    for path in args.wav:
        more, rate = read_wav(path)
        channels += more
    divides = [int(d) for d in args.divides.split(",")]
    expected = 4 * len(divides) + (0 if args.grid else 4)
    if len(channels) != expected:
        raise SystemExit(f"{len(channels)} channels recorded, expected {expected}")
    faults = []
    if args.grid:
        beat, bpm = (float(x) for x in args.grid.split(","))
        delay = 0
        loop = tuple(int(x) for x in args.loop.split(",")) if args.loop else None
        if args.delay:
            low, high = (int(x) for x in args.delay.split(","))
            # Within the first pass of a loop, which the grid of one tempo describes.
            until = loop[1] - round(beat * 60.0 * rate / bpm) + low if loop else None
            delay = find_delay(rising(channels[0]), beat, bpm, divides[0], rate, low, high,
                               until)
            if delay is None:
                faults.append(f"no delay from {low} to {high} samples puts the pulses on the grid")
                delay = low
            print(f"the recording lies {delay} samples behind the timeline")
        transport = grid_transport(len(channels[0]), beat, bpm, rate, delay, loop)
    else:
        transport = Transport(*channels[4 * len(divides):], rate)
    ranges = checked_ranges(transport, 0.0 if args.from_change else args.settle)
    fresh = fresh_starts(transport)
    if len(transport.stretches()) < args.min_stretches or not ranges:
        faults.append(f"the transport rolled in {len(transport.stretches())} stretches, "
                      f"{len(ranges)} long enough to check")
    summary = []
    for n, divide in enumerate(divides):
        name = f"divide {divide}"
        edges, checked = check_instance(name, channels[4 * n:4 * n + 4], divide, transport,
                                        ranges, faults, args.from_change, args.audio_outputs)
        if args.from_change:
            check_exact(name, channels[4 * n:4 * n + 4], divide, transport, ranges, fresh, faults)
        summary.append(f"{name}: {checked} pulses checked")
        if n == 0 and args.pulses_file and transport.stretches():
            origin = transport.stretches()[0][0]
            with open(args.pulses_file, "w") as out:
                out.writelines(f"{e - origin}\n" for e in edges if e >= origin)
    for fault in faults:
        print("FAIL:", fault)
    print(f"{len(channels[0])} samples, checked {sum(b - a for a, b in ranges)} in "
          f"{len(ranges)} stretches; " + "; ".join(summary))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
