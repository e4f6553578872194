#!/usr/bin/env bash
# The MIDI clock plug-in in jalv on a JACK server of the test's own, the tests' own client the
# transport master, its MIDI output recorded by a JACK client of the tests' own
# (midi_recorder) with JACK's transport beside it: play from 0 and from mid-bar, two locates
# while rolling, a loop played as locates back to its start, stops; at periods of 64 and of
# 1024 samples. JACK takes a locate a cycle or two after it is asked and passes through a
# stopped cycle at every relocation, which the plug-in hears as a stop and a start: the
# messages must be right for that too. Checked by midi_check.py from the first sample of each
# change on.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/midi_session.sh

status=0
for period in 64 1024; do
  echo "-- jalv at periods of $period: play from 0, two locates while rolling, stop"
  # Forward to beat 20.3776, then back to beat 2.5216, both off the 16ths.
  record_midi "$session_dir/moves-$period.txt" "$period" plugin 0.5 play 1.3 \
    "locate 489063" 1.3 "locate 60519" 1.3 stop 0.3
  tests/lv2/midi_check.py "$session_dir/moves-$period.txt" --min-stretches 3 --summary ||
    status=1

  echo "-- jalv at periods of $period: play from mid-bar, a loop of 1.3 beats, stop, play again"
  # From beat 5.3 (frame 127200); the loop returns from about beat 6.6 to frame 127200.
  record_midi "$session_dir/loop-$period.txt" "$period" plugin 0.3 "locate 127200" 0.3 \
    play 0.65 "locate 127200" 0.65 "locate 127200" 0.65 "locate 127200" 0.65 stop 0.4 play 1.0 \
    stop 0.3
  tests/lv2/midi_check.py "$session_dir/loop-$period.txt" --min-stretches 5 --summary ||
    status=1
done

[ $status -eq 0 ] && echo "jalv: the MIDI clock right at every change"
exit $status
