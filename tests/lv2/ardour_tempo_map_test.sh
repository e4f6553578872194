#!/usr/bin/env bash
# The plug-in with audio outputs in Ardour 7, headless on its dummy backend, in sessions whose
# tempo map is more than one tempo, each rolled, recorded and checked against Ardour's own map
# (tempo_map_check.py), with the tests' position probe writing down what Ardour sends:
#   1. a locate to sample 24691 at 96 kHz, off Ardour's 1/1920-beat rounding grid, at 120 bpm:
#      within 1 sample of the grid from the second bar on;
#   2. a ramp from 120 to 90 bpm over beats 8 to 16, which Ardour's messages do not show in
#      their tempo (120 until beat 16): within 3 samples through the ramp and the beat after it,
#      and Tempo Out within 0.3 % of the ramp's tempo, within 1 sample and the exact tempo from
#      beat 17 on;
#   3. 4/4, then 7/8 from beat 8, 3/4 from beat 15 and 6/8 from beat 21 at 120 bpm: the
#      quarter grid kept through every change, no burst or gap, within 1 sample;
#   4. a tempo step from 120 to 97 and to 160 bpm at beat 16.5, inside one of Ardour's cycles,
#      which it does not split there: from the first sample on within 1 sample, but for the
#      beat after the step, where the position is known to Ardour's rounding (8 samples);
#   5. a locate into a section at 97 bpm, off the rounding grid: within 1 sample from the
#      first beat on.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/ardour_headless.sh
probe_uri=urn:patchloom:tactorium2:position-probe
cp -r build/native/position_probe.lv2 "$LV2_PATH/"

status=0
# name rate tempos meters locate seconds settle allowances...
session() {
  local name=$1 rate=$2 tempos=$3 meters=$4 locate=$5 seconds=$6 settle=$7
  shift 7
  echo "-- Ardour: $name"
  local dir="$scratch/$name" checked=0
  rm -rf "$dir"
  mkdir -p "$dir"
  if ! ardour_run "$dir/ardour.out" ardour_tempo_map.lua SESSION_DIR="$dir/session" \
    PLUGIN_URI="$audio_uri" PROBE_URI="$probe_uri" RATE=$rate DIVIDE=4 TEMPOS="$tempos" \
    METERS="$meters" LOCATE_SAMPLE=$locate SECONDS=$seconds \
    POSITION_PROBE_LOG="$dir/positions.txt" || ! ardour_recording "$dir/ardour.out"; then
    return 1
  fi
  local allow=() a
  for a in "$@"; do
    allow+=(--allow "$a")
  done
  tests/lv2/tempo_map_check.py "${recording_sources[@]}" \
    --region "$recording_position,$recording_start" \
    --grid "$dir/ardour.out" --divide 4 --delay "0,$((2 * buffer + 64))" --settle "$settle" \
    "${allow[@]}" || checked=1
  if [ -n "${KEEP_PROBE:-}" ]; then
    cp "$dir/positions.txt" "$KEEP_PROBE-$name.txt"
  fi
  return $checked
}

twice_if_needed session locate-24691-96k 96000 "0:120" "" 24691 5 4 || status=1
twice_if_needed session ramp 48000 "0:120,8:120:ramp,16:90" "" 0 12 1 "8:16:3:0.003" \
  "16:17:3:0.003" || status=1
twice_if_needed session meters 48000 "0:120" "8:7/8,15:3/4,21:6/8" 0 14 1 || status=1
twice_if_needed session step-120-97 48000 "0:120,16.5:97" "" 0 14 0 "16.5:17.5:8:0.4" || status=1
twice_if_needed session step-120-160 48000 "0:120,16.5:160" "" 0 12 0 "16.5:17.5:8:0.4" || status=1
twice_if_needed session locate-into-97 48000 "0:120,8:97" "" 300007 5 1 || status=1

[ $status -eq 0 ] && echo "Ardour tempo maps: every check passed"
exit $status
