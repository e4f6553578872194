#!/usr/bin/env bash
# The plug-in with CV outputs in jalv on a JACK server of the test's own, driven by a real
# transport, recorded with jack_capture beside the transport as JACK reports it.
#   1. jack_transport as timebase master at 120 bpm from beat 0 for three seconds, then a
#      stop; two instances, divides 4 and 24: locked to the grid after the first beat, Bar
#      Start at every bar, Tempo Out 12.0, Transport Run 1.0 and after the stop 0.0.
#   2. The same transport through minihost render: the same pulse positions within 1 sample.
#   3. A relocation and then a tempo change while rolling (with the tests' own timebase
#      master: jack_transport on JACK 1.9.21 hands out a broken position after a locate and
#      stalls the server): locked again within two beats of each.
#   4. At periods of 2048 with that master, locates while rolling and while stopped on both
#      sides of its tempo changes: on the grid from the first sample of every stretch.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/jack_session.sh

status=0
echo "-- jalv, jack_transport at 120 bpm, divides 4 and 24"
record_clocks "$session_dir/steady.wav" 250 jack_transport 120 0.3 play 3 stop
tests/lv2/capture_check.py "$session_dir/steady.wav" --divides 4,24 \
  --pulses-file "$session_dir/jalv-pulses.txt" || status=1

echo "-- the same transport through minihost render"
build/native/minihost render build/native/Tactorium2.so --rate 48000 --block 250 --tempo 120 \
  --divide 4 --seconds 3 --events "$session_dir/minihost.csv" -q >/dev/null
python3 - "$session_dir/minihost.csv" "$session_dir/jalv-pulses.txt" <<'PY' || status=1
import csv, sys
minihost = [int(r["sample"]) for r in csv.DictReader(open(sys.argv[1]))
            if r["kind"] == "level" and r["pin"] == "0" and float(r["level"]) > 0]
jalv = [int(line) for line in open(sys.argv[2])]
# From the second beat on, where both are locked, to the end of the shorter of the two.
first, last = 24000, min(minihost[-1], jalv[-1]) - 6000
a = [e for e in minihost if first <= e <= last]
b = [e for e in jalv if first - 1 <= e <= last + 1]
apart = [abs(x - y) for x, y in zip(a, b)]
if len(a) != len(b) or not a or max(apart) > 1:
    print(f"FAIL: minihost and jalv pulses differ: {len(a)} against {len(b)}, "
          f"largest distance {max(apart, default=None)}")
    sys.exit(1)
print(f"minihost and jalv: {len(a)} pulses, at most {max(apart)} sample apart")
PY

echo "-- jalv, a relocation and a tempo change while rolling"
record_clocks "$session_dir/moved.wav" 250 reference 120 0.3 play 1.5 "locate 250000" 1.5 \
  "tempo 150" 1.5 stop
tests/lv2/capture_check.py "$session_dir/moved.wav" --divides 4,24 --settle 2 || status=1

echo "-- jalv at periods of 2048: locates across the master's tempo change, rolling and stopped"
record_clocks "$session_dir/across.wav" 2048 reference 120 0.3 play 1.2 "locate 250000" 1.2 \
  "tempo 150" 1.2 "locate 100000" 1.2 stop 0.5 "locate 300007" 0.5 play 1.2 "tempo 97" 1.2 \
  "locate 12345" 1.2 stop
tests/lv2/capture_check.py "$session_dir/across.wav" --divides 4,24 --from-change || status=1

[ $status -eq 0 ] && echo "jalv: every check passed"
exit $status
