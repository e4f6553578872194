#!/usr/bin/env bash
# The MIDI clock plug-in beside Debian's JACK MIDI clock client (jack_midi_clock, from the
# jack-midi-clock package, installed by hand: the tests do not need it), each run through the
# scenes of jalv_midi_test.sh on the same JACK server and master and recorded by the same
# client: what each sends at play, locates and loop passes, and how far the clocks a receiver
# plays lie from the host's grid. Prints midi_check.py's figures and faults for each; exits 0.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/midi_session.sh

for generator in ${GENERATORS:-plugin jack_midi_clock}; do
  for period in 64 1024; do
    echo "-- $generator at periods of $period: play from 0, two locates while rolling, stop"
    record_midi "$session_dir/moves.txt" "$period" "$generator" 0.5 play 1.3 "locate 489063" \
      1.3 "locate 60519" 1.3 stop 0.3
    tests/lv2/midi_check.py "$session_dir/moves.txt" --summary 2>&1 | head -8 || true
    echo "-- $generator at periods of $period: play from mid-bar, a loop of 1.3 beats, stop, play"
    record_midi "$session_dir/loop.txt" "$period" "$generator" 0.3 "locate 127200" 0.3 play \
      0.65 "locate 127200" 0.65 "locate 127200" 0.65 "locate 127200" 0.65 stop 0.4 play 1.0 \
      stop 0.3
    tests/lv2/midi_check.py "$session_dir/loop.txt" --summary 2>&1 | head -8 || true
  done
done
