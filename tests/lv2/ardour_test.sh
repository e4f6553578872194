#!/usr/bin/env bash
# The plug-in with audio outputs in Ardour 7, headless through its Lua session tool on the
# dummy backend: a session at 90 and at 120 bpm, located two beats before a bar line, rolled
# for three seconds and recorded. Ardour sends its position every cycle with the beat
# rounded to 1/1920; the pulses must stay within 1 sample of its grid all the same, Bar Start
# must rise at the bar line, Tempo Out hold the tempo divided by 1000 and Transport Run 1.0.
#
# Ardour places what a track records from a bus one cycle and some samples behind the
# timeline (seen with a probe plug-in writing Ardour's own reported grid: 256 + 16 samples at
# cycles of 256, 512 + 16 at 512), and in some runs none at all; the check takes that delay
# from the pulses, from none up to one cycle plus two ticks of the tempo, and holds every pulse
# to the grid so delayed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/ardour_headless.sh

status=0
# Two beats before a bar line, on Ardour's rounding grid; and sample 12345, off it, where the
# clock must come to the exact grid from the second bar on.
# tempo where: one session, rolled, recorded and checked.
scene() {
  local tempo=$1 where=$2 locate=(LOCATE_BEAT=6) settle=1 seconds=3
  if [ "$where" != 6 ]; then
    locate=(LOCATE_BEAT=0 LOCATE_SAMPLE="$where")
    settle=4
    seconds=$((4 * 60 / tempo + 3))
  fi
  echo "-- Ardour at $tempo bpm, divide 4, located to ${where/#6/beat 6}"
  rm -rf "$scratch/session-$tempo-$where"
  if ! ardour_run "$scratch/ardour.out" ardour_session.lua \
    SESSION_DIR="$scratch/session-$tempo-$where" PLUGIN_URI="$audio_uri" TEMPO=$tempo DIVIDE=4 \
    "${locate[@]}" SECONDS=$seconds || ! ardour_recording "$scratch/ardour.out"; then
    return 1
  fi
  recording_grid $tempo
  tests/lv2/capture_check.py "${recording_sources[@]}" --divides 4 --grid "$first_beat,$tempo" \
    --settle $settle --delay "0,$((buffer + ticks))" --audio-outputs
}

for run in 90:6 120:6 120:12345 60:12345; do
  twice_if_needed scene "${run%:*}" "${run#*:}" || status=1
done

[ $status -eq 0 ] && echo "Ardour: every check passed"
exit $status
