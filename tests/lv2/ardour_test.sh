#!/usr/bin/env bash
# The plug-in with audio outputs in Ardour 7, headless through its Lua session tool on the
# dummy backend: a session at 90 and at 120 bpm, located two beats before a bar line, rolled
# for three seconds and recorded. Ardour sends its position every cycle with the beat
# rounded to 1/1920; the pulses must stay within 1 sample of its grid all the same, Bar Start
# must rise at the bar line, Tempo Out hold the tempo times 0.1 and Transport Run 1.0.
#
# Ardour places what a track records from a bus one cycle and some samples behind the
# timeline (seen with a probe plug-in writing Ardour's own reported grid: 256 + 16 samples at
# cycles of 256, 512 + 16 at 512); the check takes that delay from the pulses, within one
# cycle plus two ticks of the tempo, and holds every pulse to the grid so delayed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/plugin_uris.sh

scratch=$(mktemp -d)
ardour_pid=
finish() {
  if [ -n "$ardour_pid" ] && kill -0 "$ardour_pid" 2>/dev/null; then
    kill "$ardour_pid" 2>/dev/null || true
    sleep 1
    kill -9 "$ardour_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT TERM
export LV2_PATH="$scratch/lv2"
scripts/install-lv2 --into "$LV2_PATH" >/dev/null

buffer=256
status=0
# Two beats before a bar line, on Ardour's rounding grid; and sample 12345, off it, where the
# clock must come to the exact grid from the second bar on.
for run in 90:6 120:6 120:12345 60:12345; do
  tempo=${run%:*}
  where=${run#*:}
  locate=(LOCATE_BEAT=6)
  settle=1
  seconds=3
  if [ "$where" != 6 ]; then
    locate=(LOCATE_BEAT=0 LOCATE_SAMPLE="$where")
    settle=4
    seconds=$((4 * 60 / tempo + 3))
  fi
  echo "-- Ardour at $tempo bpm, divide 4, located to ${where/#6/beat 6}"
  session="$scratch/session-$tempo-$where"
  env SESSION_DIR="$session" PLUGIN_URI="$audio_uri" TEMPO=$tempo DIVIDE=4 "${locate[@]}" \
    SECONDS=$seconds BUFFER=$buffer ardour7-lua tests/lv2/ardour_session.lua \
    >"$scratch/ardour.out" 2>&1 </dev/null &
  ardour_pid=$!
  for _ in $(seq $((600 + 10 * seconds))); do
    kill -0 "$ardour_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$ardour_pid" 2>/dev/null || ! wait "$ardour_pid"; then
    echo "FAIL: the Ardour session did not finish" >&2
    cat "$scratch/ardour.out" >&2
    status=1
    continue
  fi
  ardour_pid=
  read -r position start < <(awk '$1 == "region" {print $2, $3; exit}' "$scratch/ardour.out")
  mapfile -t sources < <(awk '$1 == "source" {print $3}' "$scratch/ardour.out")
  if [ -z "${position:-}" ] || [ ${#sources[@]} -ne 4 ]; then
    echo "FAIL: Ardour recorded no four-channel region" >&2
    cat "$scratch/ardour.out" >&2
    status=1
    continue
  fi
  first_beat=$(python3 -c "print(($position - $start) * $tempo / (60 * 48000))")
  ticks=$(python3 -c "print(int(2 * 48000 * 60 / $tempo / 1920) + 1)")
  tests/lv2/capture_check.py "${sources[@]}" --divides 4 --grid "$first_beat,$tempo" --settle $settle \
    --delay "$buffer,$((buffer + ticks))" || status=1
done

[ $status -eq 0 ] && echo "Ardour: every check passed"
exit $status
