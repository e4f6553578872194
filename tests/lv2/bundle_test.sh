#!/usr/bin/env bash
# The bundle as LV2 tools see it: installed with scripts/install-lv2 into a scratch folder,
# lv2_validate finds no error in it, and lv2info describes the two clock plug-ins with nothing
# on standard error, their ports named as the module's pins, and the MIDI clock with its MIDI
# output and its three controls.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/lv2/plugin_uris.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
scripts/install-lv2 --into "$scratch/lv2" >/dev/null
bundle="$scratch/lv2/Tactorium2.lv2"

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

validation=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/Tactorium2.ttl 2>&1) ||
  fail "lv2_validate: $validation"
grep -q '^Found 0 errors' <<<"$validation" || fail "lv2_validate: $validation"

for uri in "$cv_uri" "$audio_uri"; do
  if ! LV2_PATH="$scratch/lv2" lv2info "$uri" >"$scratch/info" 2>"$scratch/errors"; then
    fail "lv2info $uri exits non-zero"
  fi
  [ ! -s "$scratch/errors" ] || fail "lv2info $uri wrote to standard error: $(cat "$scratch/errors")"
  # On audio ports "Tempo Out" carries the tempo divided by 1000, and its name says so.
  tempo_name="Tempo Out"
  [ "$uri" = "$cv_uri" ] || tempo_name="Tempo Out (bpm/1000)"
  for name in "Pulse Out" "Bar Start" "$tempo_name" "Transport Run" "Pulse Divide"; do
    sed -n 's/^[[:space:]]*Name:[[:space:]]*//p' "$scratch/info" | grep -qxF "$name" ||
      fail "lv2info $uri: no port named $name"
  done
  choices=$(sed -n '/Symbol: *pulse_divide/q; /Scale Points:/,$p' "$scratch/info" |
    awk '$2 == "=" {print $1}' | sort -n | tr '\n' ' ')
  [ "$choices" = "1 2 3 4 8 12 16 24 32 64 " ] || fail "lv2info $uri: divide choices $choices"
  sed -n '/Symbol: *pulse_divide/,/Properties/p' "$scratch/info" | grep -q 'Default: *4\.0' ||
    fail "lv2info $uri: the divide's default is not 4"
  grep -q 'enumeration' "$scratch/info" || fail "lv2info $uri: the divide is not an enumeration"
done
if ! LV2_PATH="$scratch/lv2" lv2info "$midi_clock_uri" >"$scratch/info" 2>"$scratch/errors"; then
  fail "lv2info $midi_clock_uri exits non-zero"
fi
[ ! -s "$scratch/errors" ] ||
  fail "lv2info $midi_clock_uri wrote to standard error: $(cat "$scratch/errors")"
for name in "Control" "MIDI Out" "Messages" "Clock while stopped" "Resume lead"; do
  grep -q "Name: *$name\$" "$scratch/info" || fail "lv2info $midi_clock_uri: no port named $name"
done
sed -n '/Symbol: *messages/,/Properties/p' "$scratch/info" | grep -q 'Default: *2\.0' ||
  fail "lv2info $midi_clock_uri: Messages does not default to pointers"
# lv2info does not show what an atom port supports; the description says it.
grep -q 'atom:supports midi:MidiEvent' "$bundle/Tactorium2.ttl" ||
  fail "the MIDI output does not declare midi:MidiEvent"
grep -q 'atom:supports time:Position' "$bundle/Tactorium2.ttl" ||
  fail "the control input does not declare time:Position"

exports=$(nm -D --defined-only "$bundle/Tactorium2.so" | awk '{print $3}' | sort -u)
[ "$exports" = "lv2_descriptor" ] || fail "the binary exports: $(echo $exports)"

[ $status -eq 0 ] && echo "lv2 bundle: lv2_validate 0 errors; lv2info of the three plug-ins clean; only lv2_descriptor exported"
exit $status
