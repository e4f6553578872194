#!/usr/bin/env python3
"""Checks a recording of the MIDI clock plug-in's output against the host's own transport.

The recording is midi_recorder's: every MIDI event with its frame, and the transport at the
first frame of every cycle (rolling, frame, beat, tempo). Within a cycle the host's position
moves on at the cycle's tempo while it rolls. A cycle without bar and beat (JACK gives none
before the master's first position, and none in the cycle of a locate while stopped) is where
the transport's frame puts it at the tempo before; a host may pass such a position on there or
only with the next cycle's, so a message it asks for may come a cycle later.

Checked, from the first sample of every change on:
  - a receiver that follows the MIDI standard (Start = position 0, a pointer N = 6N
    clocks, Continue resumes, each clock plays the position and moves it on) plays every clock
    within a sample of that position's place on the host's grid, and gets no pointer while it
    runs;
  - no clock while the host stands;
  - the clocks of each rolling stretch from its first one counted equal to the grid's (one
    within a sample of the end may fall either side);
  - the other messages are those the transport asks for, each at its frame with its value: at
    a start from beat 0, Start with the first clock; from elsewhere, at the start's frame a
    pointer naming the first 16th at or after the position (one within a sample before it
    counting as at it), then Continue with that 16th's clock; at a stop, Stop; a jump while
    rolling, Stop and a start from the new position; a locate while stopped, the pointer.

With --probe GRID the recording is instead the tests' position probe's log from Ardour (every
MIDI event and every position, at the probe's samples), and GRID the session script's output, whose "grid CLOCK SAMPLE" lines are Ardour's own tempo map: each position is
then where that map puts its frame.

With --delay N the events are taken N samples earlier: for a recording that lies behind the
transport, as one made through a track's input does by a cycle.

With --summary the figures are printed: clocks, the largest distance of a played clock from
its place on the grid, and the messages at each change. Exit status 0 when everything holds,
1 otherwise, each fault on a line of its own."""

import argparse
import bisect
import math
import sys

CLOCK, START, CONTINUE, STOP, POINTER = 0xF8, 0xFA, 0xFB, 0xFC, 0xF2
CLOCKS_PER_BEAT = 24
# The clock places a tick up to one sample after its exact time; a hair more is the module's
# arithmetic over long stretches.
ON_GRID = 1.01
# A move of the position by more than this many samples is a jump, as the clock takes it.
JUMP = 2.0
RATE = 48000.0


def read(path):
    cycles, events, last = [], [], None
    for line in open(path):
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "cycle":
            frame, rolling, position, bbt = (int(f) for f in fields[1:5])
            if bbt:
                last = (position, float(fields[5]), float(fields[6]))
            elif last is None:
                continue
            else:
                last = (position, last[1] + (position - last[0]) * last[2] / 60.0 / RATE, last[2])
            cycles.append((frame, rolling, last[1], last[2], not bbt))
        elif fields[0] == "event":
            events.append((int(fields[1]), [int(b, 16) for b in fields[2:]]))
    return cycles, events


def read_probe(path, grid_path):
    grid = []
    for line in open(grid_path):
        fields = line.split()
        if len(fields) == 3 and fields[0] == "grid":
            grid.append((int(fields[2]), int(fields[1])))
    grid.sort()

    def beat_and_tempo(frame):
        k = max(0, min(len(grid) - 2, bisect.bisect_right(grid, (frame, 1 << 60)) - 1))
        (s0, c0), (s1, c1) = grid[k], grid[k + 1]
        per_clock = (s1 - s0) / (c1 - c0)
        clocks = c0 + (frame - s0) / per_clock
        return clocks / CLOCKS_PER_BEAT, 60.0 * RATE / (per_clock * CLOCKS_PER_BEAT)

    cycles, events = [], []
    for line in open(path):
        fields = line.split()
        values = dict(f.split("=", 1) for f in fields[2:])
        if "midi" in values:
            events.append((int(fields[0]), [int(b, 16) for b in values["midi"].split(",")]))
        elif "frame" in values:
            beat, bpm = beat_and_tempo(float(values["frame"][1:]))
            speed = float(values.get("speed", "F0")[1:])
            cycles.append((int(fields[0]), 1 if speed != 0 else 0, beat, bpm, False))
    return cycles, events


class Host:
    def __init__(self, cycles, rate):
        self.cycles = cycles
        self.rate = rate

    def per_sample(self, cycle):
        return cycle[3] / 60.0 / self.rate

    def index_at(self, frame):
        low, high = 0, len(self.cycles) - 1
        while low < high:
            middle = (low + high + 1) // 2
            if self.cycles[middle][0] <= frame:
                low = middle
            else:
                high = middle - 1
        return low

    def beat_at(self, frame):
        c = self.cycles[self.index_at(frame)]
        return c[2] + (frame - c[0]) * self.per_sample(c) if c[1] == 1 else c[2]

    def rolling_at(self, frame):
        return self.cycles[self.index_at(frame)][1] == 1


def pointer_for(beat, per_sample):
    named = math.ceil((beat - per_sample) * 4.0)
    return named if 0 <= named <= 16383 else None


def expected_messages(host, mode, lead_seconds):
    """The messages other than clocks, as (frame, bytes, tolerance), from the cycles alone."""
    expected = []

    cycles = host.cycles
    late = [0.0]  # how much later than its cycle a message may come

    def transport(frame, status, tolerance=0.0):
        if mode >= 1:
            expected.append((frame, [status], tolerance + late[0]))

    def pointer(frame, beat, per_sample):
        named = pointer_for(beat, per_sample) if mode >= 2 else None
        if named is not None:
            expected.append((frame, [POINTER, named & 0x7F, named >> 7], late[0]))
        return named

    receiving, waiting, wait_beat = False, None, 0.0
    for i in range(1, len(cycles)):
        before, now = cycles[i - 1], cycles[i]
        late[0] = now[0] - before[0] if now[4] or before[4] else 0.0
        frame, rolling, beat = now[0], now[1] == 1, now[2]
        per_sample = host.per_sample(now)
        carried = before[2] + (frame - before[0]) * host.per_sample(before) if before[1] == 1 \
            else before[2]
        jumped = abs(beat - carried) > JUMP * per_sample
        was_rolling = before[1] == 1
        if rolling and (not was_rolling or jumped):
            if receiving:
                transport(frame, STOP)
            receiving, waiting = mode == 0, None
            if mode >= 1:
                if abs(beat) <= per_sample:
                    transport(frame, START)
                    receiving = True
                elif beat < 0:
                    waiting, wait_beat = START, 0.0
                else:
                    lead = lead_seconds * host.rate * per_sample
                    named = pointer(frame, beat + lead, per_sample)
                    waiting = CONTINUE
                    wait_beat = named / 4.0 if named is not None else \
                        math.ceil((beat - per_sample) * CLOCKS_PER_BEAT) / CLOCKS_PER_BEAT
        elif not rolling and was_rolling:
            if receiving:
                transport(frame, STOP)
            receiving, waiting = False, None
            if jumped:
                pointer(frame, beat, per_sample)
        elif not rolling and jumped:
            pointer(frame, beat, per_sample)
        end = cycles[i + 1][0] if i + 1 < len(cycles) else None
        if waiting is not None and rolling:
            due = frame + (wait_beat - beat) / per_sample
            if end is None or due < end - 1.0:
                if end is not None:
                    late[0] = 0.0
                    transport(due, waiting, ON_GRID)
                waiting, receiving = None, True
    return expected


def check(host, events, mode, lead_seconds, faults, summary):
    def fault(text):
        if len(faults) < 20:
            faults.append(text)

    clocks = [frame for frame, data in events if data[0] == CLOCK]
    others = [(frame, data) for frame, data in events if data[0] != CLOCK]
    first_frame, last_frame = host.cycles[0][0], host.cycles[-1][0]
    # Events before the first cycle or after the last are the session's edges.
    others = [(f, d) for f, d in others if first_frame < f <= last_frame]

    # The receiver.
    position, running, pointed, worst, played, off = None, False, False, 0.0, 0, 0
    for frame, data in events:
        status = data[0]
        if status == START:
            position, running = 0, True
        elif status == STOP:
            running, pointed = False, False
        elif status == CONTINUE:
            running = True
            if not pointed:
                position = None
        elif status == POINTER:
            if running:
                fault(f"a pointer while the receiver runs at {frame}")
            position, pointed = 6 * (data[1] | data[2] << 7), True
        elif status == CLOCK:
            if not running or position is None:
                continue
            if not host.rolling_at(frame):
                fault(f"the receiver plays a clock at {frame} where the host stands")
            else:
                c = host.cycles[host.index_at(frame)]
                due = c[0] + (position / CLOCKS_PER_BEAT - c[2]) / host.per_sample(c)
                worst = max(worst, abs(frame - due))
                played += 1
                if abs(frame - due) > ON_GRID:
                    off += 1
                    fault(f"the clock of position {position} at {frame}, due at {due:.2f}")
            position += 1

    # Clocks while the host stands, and on the grid while it rolls.
    distances = []
    for frame in clocks:
        if not first_frame <= frame < last_frame:
            continue
        if not host.rolling_at(frame):
            fault(f"a clock at {frame} where the host stands")
            continue
        c = host.cycles[host.index_at(frame)]
        per_sample = host.per_sample(c)
        pulses = host.beat_at(frame) * CLOCKS_PER_BEAT
        distances.append(abs(pulses - round(pulses)) / (CLOCKS_PER_BEAT * per_sample))
        if distances[-1] > ON_GRID:
            fault(f"a clock off the grid at {frame}")

    # The stretches of rolling, each counted from its first clock.
    cycles, stretches = host.cycles, 0
    i = 0
    while i < len(cycles):
        if cycles[i][1] != 1:
            i += 1
            continue
        j = i + 1
        while j < len(cycles) and cycles[j][1] == 1:
            before = cycles[j - 1]
            carried = before[2] + (cycles[j][0] - before[0]) * host.per_sample(before)
            if abs(cycles[j][2] - carried) > JUMP * host.per_sample(cycles[j]):
                break
            j += 1
        start = cycles[i][0]
        end = cycles[j][0] if j < len(cycles) else last_frame
        inside = [f for f in clocks if start <= f < end]
        if inside and j < len(cycles):
            stretches += 1
            sample = CLOCKS_PER_BEAT * host.per_sample(cycles[j - 1])
            first = round(host.beat_at(inside[0]) * CLOCKS_PER_BEAT)
            end_pulses = (host.beat_at(end - 1) * CLOCKS_PER_BEAT) + sample
            low = math.floor(end_pulses - 2 * sample) - first + 1
            high = math.floor(end_pulses + sample) - first + 1
            if not low <= len(inside) <= high:
                fault(f"{len(inside)} clocks from {inside[0]} to {end}, the grid has {low}..{high}")
        i = j

    expected = [e for e in expected_messages(host, mode, lead_seconds)
                if first_frame < e[0] <= last_frame]
    for k in range(min(len(expected), len(others))):
        (frame, data), (due, wanted, tolerance) = others[k], expected[k]
        if data != wanted or abs(frame - due) > tolerance:
            fault(f"message {k}: {bytes(data).hex()} at {frame}, expected "
                  f"{bytes(wanted).hex()} at {due:.2f}")
        if data[0] in (START, CONTINUE) and frame not in clocks:
            fault(f"no clock with {bytes(data).hex()} at {frame}")
    if len(expected) != len(others):
        fault(f"{len(others)} messages besides the clocks, expected {len(expected)}: "
              + " ".join(f"{bytes(d).hex()}@{f}" for f, d in others[:12]))
    if summary:
        print(f"  {len(clocks)} clocks, {played} played by the receiver, {off} of them more "
              f"than a sample from their place on the grid, the farthest {worst:.2f} samples "
              f"from it; {stretches} rolling stretches")
        if distances:
            print(f"  clocks while rolling from the nearest point of the grid: at most "
                  f"{max(distances):.1f} samples, {sum(distances) / len(distances):.1f} on "
                  f"average, {sum(d > ON_GRID for d in distances)} of {len(distances)} more "
                  f"than a sample")
        print("  messages: " + " ".join(f"{bytes(d).hex()}@{f - first_frame}" for f, d in others))
    return stretches


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording")
    parser.add_argument("--rate", type=float, default=48000.0)
    parser.add_argument("--messages", type=int, default=2)
    parser.add_argument("--resume-lead", type=float, default=0.0, help="milliseconds")
    parser.add_argument("--min-stretches", type=int, default=1)
    parser.add_argument("--probe", metavar="GRID")
    parser.add_argument("--delay", type=int, default=0,
                        help="samples by which the events lie behind the transport")
    parser.add_argument("--summary", action="store_true")
    args = parser.parse_args()
    global RATE
    RATE = args.rate
    cycles, events = read_probe(args.recording, args.probe) if args.probe else \
        read(args.recording)
    events = [(frame - args.delay, data) for frame, data in events]
    faults = []
    if len(cycles) < 2:
        faults.append("no transport recorded")
    else:
        stretches = check(Host(cycles, args.rate), events, args.messages,
                          args.resume_lead / 1000.0, faults, args.summary)
        if stretches < args.min_stretches:
            faults.append(f"{stretches} rolling stretches, fewer than {args.min_stretches}")
    for f in faults:
        print(f"FAIL: {args.recording}: {f}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
