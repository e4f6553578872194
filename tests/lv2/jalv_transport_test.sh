#!/usr/bin/env bash
# The plug-in with CV outputs in jalv on a JACK server of the test's own, at the moments a user
# hears: play from beat 0 after the clocks have run free for a while, a relocation forward and
# one back while rolling, each to a position off the grid, and the stop; at periods of 64 and of
# 1024 samples, with divides 4 and 24, recorded beside the transport as JACK reports it. From the
# first sample of each stretch on: every rising edge within 1 sample of the host's grid, a
# pulse at that very sample where the grid has one, the pulses and bar marks counted equal to the
# grid's, Bar Start on every bar's first pulse, Transport Run 1.0 from the sample the transport
# rolls and 0.0 from the sample it stops.
#
# jack_transport counts whole ticks (1920 a beat) per cycle, so its beat keeps to its frame only
# at a tempo that makes them whole at both periods (375 bpm), and on JACK 1.9.21 it hands out a
# broken position after a locate: it is the master for a play from 0 and a stop at 375 bpm, and
# the tests' own client for the relocations at 120 bpm.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/jack_session.sh

status=0
# Each session stands stopped for 0.77 s first: long enough that the free-running clocks stand
# anywhere in a pulse at the start.
for period in 64 1024; do
  echo "-- jalv at periods of $period, jack_transport at 375 bpm: play from 0, stop"
  record_clocks "$session_dir/play-$period.wav" "$period" jack_transport 375 0.77 play 1.5 stop
  tests/lv2/capture_check.py "$session_dir/play-$period.wav" --divides 4,24 --from-change ||
    status=1

  echo "-- jalv at periods of $period: play from 0, two relocations while rolling, stop"
  # Forward to beat 20.3776 (a third of the way into a pulse of divide 4), then back to beat
  # 2.5216 (a fifth into one of divide 24).
  record_clocks "$session_dir/moves-$period.wav" "$period" reference 120 0.77 play 1.3 \
    "locate 489063" 1.3 "locate 60519" 1.3 stop
  tests/lv2/capture_check.py "$session_dir/moves-$period.wav" --divides 4,24 --from-change \
    --min-stretches 3 || status=1
done

[ $status -eq 0 ] && echo "jalv: every change heard on the grid"
exit $status
