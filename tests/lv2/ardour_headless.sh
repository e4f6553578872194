# Helpers for the tests that run the plug-in in Ardour 7 headless, through ardour7-lua on its
# dummy backend: source it from the repository's root. It installs the bundle into a scratch
# folder of the test's own ($scratch); the one Ardour running at a time is stopped by its
# process id when the test ends, however it ends, and when it overruns its time.

source tests/lv2/plugin_uris.sh
scratch=$(mktemp -d)
ardour_pid=
# Ardour's cycle in samples in every session here.
buffer=256

ardour_stop() {
  if [ -n "$ardour_pid" ] && kill -0 "$ardour_pid" 2>/dev/null; then
    kill "$ardour_pid" 2>/dev/null || true
    for _ in $(seq 20); do
      kill -0 "$ardour_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$ardour_pid" 2>/dev/null || true
  fi
  ardour_pid=
}

ardour_end() {
  ardour_stop
  rm -rf "$scratch"
}
trap ardour_end EXIT
trap 'exit 130' INT TERM
export LV2_PATH="$scratch/lv2"
scripts/install-lv2 --into "$LV2_PATH" >/dev/null

# Runs the session script tests/lv2/$2 with the environment given after it (and BUFFER), its
# output into $1. Fails when it exits non-zero or has not finished a minute after the SECONDS
# it rolls for.
ardour_run() {
  local out=$1 script=$2 seconds=0 setting
  shift 2
  for setting in "$@"; do
    case $setting in
      SECONDS=*) seconds=${setting#SECONDS=} ;;
    esac
  done
  env "$@" BUFFER=$buffer ardour7-lua "tests/lv2/$script" >"$out" 2>&1 </dev/null &
  ardour_pid=$!
  for _ in $(seq $((600 + 10 * seconds))); do
    kill -0 "$ardour_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$ardour_pid" 2>/dev/null || ! wait "$ardour_pid"; then
    echo "FAIL: the Ardour session did not finish: $script $*" >&2
    cat "$out" >&2
    ardour_stop
    return 1
  fi
  ardour_pid=
}

# The recording a session script's output $1 names: the region of the first pass (the one
# that starts earliest in its files) at timeline sample $recording_position and file sample
# $recording_start, and its four files in $recording_sources, a channel each. Ardour records
# the passes of a loop into the same files. Fails where there are not four.
ardour_recording() {
  recording_position=
  recording_start=
  read -r recording_position recording_start < <(awk '$1 == "region" {print $3, $2}' "$1" |
    sort -n | awk '{print $2, $1; exit}') || true
  mapfile -t recording_sources < <(awk '$1 == "source" && !seen[$3]++ {print $3}' "$1")
  if [ -z "$recording_position" ] || [ ${#recording_sources[@]} -ne 4 ]; then
    echo "FAIL: Ardour recorded no four-channel region" >&2
    cat "$1" >&2
    return 1
  fi
}

# For that recording of a session at $1 bpm and 48 kHz: $first_beat, the timeline's beat at
# its first sample, and $ticks, two ticks of the 1/1920 beat Ardour rounds its position to,
# in whole samples and one more.
recording_grid() {
  first_beat=$(python3 -c "print(($recording_position - $recording_start) * $1 / (60 * 48000))")
  ticks=$(python3 -c "print(int(2 * 48000 * 60 / $1 / 1920) + 1)")
}

# Writes into the session file $1 the loop range from sample $2 to $3, as Ardour writes one:
# positions in the tempo map's superclock. Ardour's Lua makes no loop range; one written into
# the session file before the session is loaded again plays.
write_loop() {
  python3 - "$1" "$2" "$3" <<'PY'
import re, sys
path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
text = open(path).read()
per_second = int(re.search(r'superclocks-per-second="(\d+)"', text).group(1))
per_sample = per_second // 48000
loop = (f'<Locations>\n    <Location id="1000000" name="Loop" start="a{start * per_sample}" '
        f'end="a{end * per_sample}" flags="IsAutoLoop,IsHidden" locked="0" timestamp="1" '
        f'cue="0"/>\n  </Locations>')
if "<Locations/>" not in text:
    raise SystemExit("the session file has locations already")
open(path, "w").write(text.replace("<Locations/>", loop))
PY
}

# Runs the scene `$@` (a function that returns non-zero when its check fails), and once more if
# it fails. Ardour's recording now and then puts one track a cycle out of step with the others
# (all four outputs are written by one run call of the plug-in, and the same session passes
# again straight after), which no check can tell from an output that lags; the plug-in given the
# same session is deterministic, so a fault of its own fails the second run as well.
twice_if_needed() {
  if "$@"; then
    return 0
  fi
  echo "-- the scene failed; run again once, as Ardour's recording may have been out of step"
  "$@"
}
