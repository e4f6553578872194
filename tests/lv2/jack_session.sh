# Helpers for the tests that run the plug-in in jalv on a JACK server of their own: source it
# from the repository's root, then call the functions. It installs the bundle into a scratch
# folder of the test's own. Every process started here is recorded and stopped by its process
# id when the test ends, however it ends.
#
# The server is JACK's dummy driver at 48 kHz in cycles of 250 samples (or those given to
# start_jack), synchronous (-S): asynchronously it dropped client cycles, and a host then heard
# a relocation that was none. 250 samples make jack_transport's tick count per cycle (1920
# ticks a beat) a whole number at the tempos used here, so its bar and beat do not drift.

source tests/lv2/plugin_uris.sh
reference_client=$PWD/build/native/transport_reference
session_pids=()
session_dir=$(mktemp -d)
# One server name per test run, so that tests and other users of JACK do not meet.
export JACK_DEFAULT_SERVER="tactorium-$$"
export LV2_PATH="$session_dir/lv2"

# The clients first, newest first, and the server last: a client left without its server
# hangs in its goodbye.
session_stop() {
  local pid
  for pid in "${session_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 20); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "session: $(ps -o comm= -p "$pid") ($pid) ignored SIGTERM; killed" >&2
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  session_pids=()
}

session_end() {
  session_stop
  rm -rf "$session_dir"
}
trap session_end EXIT
trap 'exit 130' INT TERM
scripts/install-lv2 --into "$LV2_PATH" >/dev/null

# Runs a command in the background and records its process id in $last_pid. Its standard
# input is the caller's, named explicitly: a background command's is otherwise /dev/null.
session_spawn() {
  "$@" <&0 &
  last_pid=$!
  session_pids=("$last_pid" "${session_pids[@]}")
}

start_jack() {
  session_spawn jackd -n "$JACK_DEFAULT_SERVER" -S --no-realtime -d dummy -r 48000 -p "${1:-250}" \
    >"$session_dir/jackd.log" 2>&1
  if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "FAIL: the JACK server did not start" >&2
    cat "$session_dir/jackd.log" >&2
    return 1
  fi
}

# The transport's controller reads commands from a pipe kept open on descriptor 7:
# `transport_say play` and so on. jack_transport ($1) is the master, with the transport as
# JACK reports it from a client of its own beside it, or with "reference" the tests' own
# client, which reports it too and can also relocate while rolling. Either is made the
# timebase master at $2 bpm, stopped at frame 0.
start_master() {
  mkfifo -m 600 "$session_dir/commands"
  # Open for both reading and writing: an open of one end alone waits for the other.
  exec 7<>"$session_dir/commands"
  if [ "$1" = jack_transport ]; then
    session_spawn jack_transport <"$session_dir/commands" >"$session_dir/master.log" 2>&1
    transport_say master "tempo $2" "locate 0"
    session_spawn "$reference_client"
  else
    session_spawn "$reference_client" --master <"$session_dir/commands" \
      >"$session_dir/master.log" 2>&1
    transport_say "tempo $2" "locate 0"
  fi
}

transport_say() {
  local line
  for line in "$@"; do
    echo "$line" >&7
  done
}

# A jalv instance named $1 of plug-in $2 with its divide at $3.
start_jalv() {
  session_spawn jalv -i -n "$1" -c "pulse_divide=$3" "$2" >"$session_dir/jalv-$1.log" 2>&1 \
    </dev/null
}

# Waits until every port named exists.
wait_for_ports() {
  local port
  for _ in $(seq 100); do
    local ports missing=0
    ports=$(jack_lsp 2>/dev/null)
    for port in "$@"; do
      grep -qx "$port" <<<"$ports" || missing=1
    done
    [ $missing -eq 0 ] && return 0
    sleep 0.1
  done
  echo "FAIL: ports missing: $*" >&2
  jack_lsp >&2 || true
  return 1
}

# Records the ports named into $1 until capture_stop. jack_capture ends its recording at a line
# on its standard input.
capture_start() {
  local file=$1
  shift
  local args=() port
  for port in "$@"; do
    args+=(-p "$port")
  done
  mkfifo -m 600 "$session_dir/capture-input"
  exec 8<>"$session_dir/capture-input"
  session_spawn jack_capture -f wav -dm -dc "${args[@]}" "$file" \
    <"$session_dir/capture-input" >"$session_dir/capture.log" 2>&1
  capture_pid=$last_pid
}

capture_stop() {
  echo >&8
  for _ in $(seq 50); do
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.1
  done
  exec 8>&-
  rm -f "$session_dir/capture-input"
}

# A session's script: each step a number of seconds to wait or a line for the transport, and
# half a second after the last.
play_script() {
  local step
  for step in "$@"; do
    case $step in
      [0-9]*) sleep "$step" ;;
      *) transport_say "$step" ;;
    esac
  done
  sleep 0.5
}

# The master's pipe closed, for the next server.
master_stop() {
  exec 7>&-
  rm -f "$session_dir/commands"
}

# The four outputs of each clock instance named.
clock_ports() {
  local name
  for name in "$@"; do
    echo "$name:pulse_out $name:bar_start $name:tempo_out $name:transport_run"
  done
}
reference_ports="reference:beat_whole reference:beat_fraction reference:tempo reference:rolling"

# One session recorded into $1: a server at periods of $2 samples, the master $3 (as
# start_master takes it) at $4 bpm, the CV plug-in in jalv as clock4 and clock24 at divides 4
# and 24, captured beside the transport as JACK reports it. The rest is the script, each a
# number of seconds to wait or a line for the transport; the capture ends half a second after
# its last line, and every process of the session is stopped.
record_clocks() {
  local file=$1 period=$2 master=$3 tempo=$4
  shift 4
  start_jack "$period"
  start_master "$master" "$tempo"
  start_jalv clock4 "$cv_uri" 4
  start_jalv clock24 "$cv_uri" 24
  # shellcheck disable=SC2046
  wait_for_ports $(clock_ports clock4 clock24) $reference_ports
  # shellcheck disable=SC2046
  capture_start "$file" $(clock_ports clock4 clock24) $reference_ports
  play_script "$@"
  capture_stop
  session_stop
  master_stop
}
