#!/usr/bin/env bash
# The MIDI clock in Ardour 7, headless on its dummy backend: the plug-in on a MIDI track and the
# tests' position probe after it writing down every MIDI event and every position Ardour sends,
# at its sample. Play from bar 1; a loop of 2 bars played for several passes; a play from an
# off-grid position and a locate while rolling to another. Checked by midi_check.py against
# Ardour's own tempo map, from the first sample of each change on.
#
# With --peer the same scenes are played by Ardour's own MIDI clock output instead, taken into
# the MIDI track's input, which it reaches a cycle late, for the figures beside the plug-in's:
# they are printed, and the script exits 0.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/ardour_headless.sh
probe_uri=urn:patchloom:tactorium2:midi-probe
cp -r build/native/position_probe.lv2 "$LV2_PATH/"

tempo=120
status=0
peer=0
[ "${1:-}" = --peer ] && peer=1

# A scene: name, the sample played from, the loop's end (0 for none), the sample located to
# while rolling (0 for none), seconds, the rolling stretches it has at least.
scene() {
  local name=$1 from=$2 loop_end=$3 relocate=$4 seconds=$5 stretches=$6
  echo "-- Ardour at $tempo bpm: $name"
  local dir="$scratch/$name"
  mkdir -p "$dir"
  local generator=(PLUGIN_URI="$midi_clock_uri") check=(--min-stretches "$stretches")
  [ $peer -eq 0 ] || { generator=(); check=(--delay $buffer); }
  ardour_run "$dir/ardour.out" ardour_midi.lua STEP=create SESSION_DIR="$dir/session" \
    "${generator[@]}" PROBE_URI="$probe_uri" TEMPO=$tempo || return 1
  local settings=(LOOP=0)
  if [ "$loop_end" -gt 0 ]; then
    write_loop "$dir/session/clock.ardour" "$from" "$loop_end"
    settings=(LOOP=1)
  fi
  [ "$relocate" -eq 0 ] || settings+=(RELOCATE="$relocate")
  ardour_run "$dir/ardour.out" ardour_midi.lua STEP=play SESSION_DIR="$dir/session" \
    LOCATE="$from" SECONDS="$seconds" POSITION_PROBE_LOG="$dir/probe.txt" "${settings[@]}" ||
    return 1
  if [ $peer -eq 1 ]; then
    tests/lv2/midi_check.py "$dir/probe.txt" --probe "$dir/ardour.out" --summary "${check[@]}" \
      2>&1 | head -8 || true
    return 0
  fi
  tests/lv2/midi_check.py "$dir/probe.txt" --probe "$dir/ardour.out" --summary "${check[@]}"
}

scene "play from bar 1" 0 0 0 3 1 || status=1
# Two bars at 120 bpm are 192000 samples: four passes and a half.
scene "a loop of 2 bars" 0 192000 0 18 4 || status=1
# From beat 5.3 (sample 127200), then to beat 21.1817 (sample 508361), both off the 16ths.
scene "play off the grid and a locate while rolling" 127200 0 508361 4 2 || status=1

[ $status -eq 0 ] && [ $peer -eq 0 ] &&
  echo "Ardour: the MIDI clock right at every start, pass and locate"
exit $status
