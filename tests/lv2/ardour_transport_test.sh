#!/usr/bin/env bash
# The plug-in with audio outputs in Ardour 7, headless on its dummy backend, where a user hears
# it: play from bar 1, and a loop range played over and over, once from beat 0 and twice from
# off-grid positions, each pass recorded. Every start and every pass is checked as the first,
# from its first sample: Pulse Out and Bar Start high there where the grid begins a pulse or a
# bar, every rising edge within 1 sample of Ardour's grid, the pulses and bar marks counted
# equal to the grid's, Tempo Out and Transport Run set from the first sample.
#
# Ardour's Lua makes no loop range; one written into the session file as its auto-loop
# location before the session is loaded again plays. Ardour records a loop into one file per
# channel, a region for each pass. What a track records from a bus may lie a fixed number of
# samples behind the timeline (none, or a cycle and some samples, from one run to the next);
# the check takes that delay from the pulses of the first pass, up to a cycle plus two ticks of
# the tempo, and holds every sample to the grid so delayed.
#
# Reverse play: forward, at speed -1, and forward again. Ardour records nothing while it plays
# backwards, so the tests' output probe after the plug-in on its bus keeps every sample of its
# outputs and the positions Ardour sends (reverse_check.py): Transport Run 1.0 forward and 0.0
# backwards from the first sample of each stretch, the pulses running free at the host's tempo
# meanwhile with no run shorter than the grid's half-pulse less 2 samples but where the play
# forward begins a pulse afresh on the grid (as every start does), and the forward stretch after
# the reverse one on the grid from its first sample.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/ardour_headless.sh

tempo=120
status=0
cp -r build/native/position_probe.lv2 "$LV2_PATH/"

# A scene: name, divide, the sample played from, the loop's end (0 for none), seconds.
scene() {
  local name=$1 divide=$2 from=$3 loop_end=$4 seconds=$5
  echo "-- Ardour at $tempo bpm, divide $divide: $name"
  session="$scratch/session-$divide-$from-$loop_end"
  rm -rf "$session"
  ardour_run "$scratch/ardour.out" ardour_transport.lua STEP=create SESSION_DIR="$session" \
    PLUGIN_URI="$audio_uri" TEMPO=$tempo DIVIDE="$divide" || return 1
  local loop=0 loop_args=()
  if [ "$loop_end" -gt 0 ]; then
    write_loop "$session/clock.ardour" "$from" "$loop_end"
    loop=1
    loop_args=(--loop "$from,$loop_end")
  fi
  ardour_run "$scratch/ardour.out" ardour_transport.lua STEP=play SESSION_DIR="$session" \
    LOCATE="$from" LOOP=$loop SECONDS="$seconds" || return 1
  ardour_recording "$scratch/ardour.out" || return 1
  local passes
  passes=$(grep -c '^region' "$scratch/ardour.out")
  recording_grid $tempo
  echo "$passes region(s) recorded"
  if [ "$loop" -eq 1 ] && [ "$passes" -lt 3 ]; then
    echo "FAIL: the loop played $passes passes, not 3 or more" >&2
    return 1
  fi
  tests/lv2/capture_check.py "${recording_sources[@]}" --divides "$divide" \
    --grid "$first_beat,$tempo" --delay "0,$((buffer + ticks))" "${loop_args[@]}" --from-change \
    --audio-outputs
}

twice_if_needed scene "play from bar 1" 4 0 0 3 || status=1
twice_if_needed scene "a loop from beat 0 to beat 4.17" 4 0 100080 7 || status=1
# Off the grid of Ardour's beat, which it reports in whole ticks of 1/1920 beat (12.5 samples).
twice_if_needed scene "a loop from sample 12345 to 100000" 24 12345 100000 7 || status=1
# A loop of 1.3 beats from off that grid: each pass is the same song heard again, at the
# host's tempo ("Tempo Out" 12.0 throughout), not a ramp read into the rounding.
twice_if_needed scene "a 1.3-beat loop from sample 48007 to 79207" 24 48007 79207 4 || status=1

# Reverse play: name, divide, the sample played from, seconds of each of the three stretches.
reverse_scene() {
  local name=$1 divide=$2 from=$3 seconds=$4
  echo "-- Ardour at $tempo bpm, divide $divide: $name"
  local dir="$scratch/reverse-$divide-$from"
  rm -rf "$dir"
  mkdir -p "$dir"
  ardour_run "$dir/ardour.out" ardour_transport.lua STEP=reverse SESSION_DIR="$dir/session" \
    PLUGIN_URI="$audio_uri" PROBE_URI=urn:patchloom:tactorium2:output-probe TEMPO=$tempo \
    DIVIDE="$divide" LOCATE="$from" SECONDS="$seconds" POSITION_PROBE_LOG="$dir/positions.txt" \
    OUTPUT_PROBE_LOG="$dir/outputs.f32" || return 1
  tests/lv2/reverse_check.py "$dir/outputs.f32" "$dir/positions.txt" $tempo "$divide"
}

twice_if_needed reverse_scene "forward from bar 2, 2 seconds backwards, forward again" 4 96000 2 || status=1
# From off Ardour's tick grid, at a divide whose half-pulse is 500 samples.
twice_if_needed reverse_scene "forward from sample 12345, 2 seconds backwards, forward again" \
  24 12345 2 || status=1

[ $status -eq 0 ] && echo "Ardour: every start and every pass on the grid from its first sample"
exit $status
