# Helpers for the tests that record a MIDI clock on a JACK server of their own: source it from
# the repository's root. It sources jack_session.sh, whose server, master and process
# bookkeeping it uses; the recording is the tests' own JACK client, midi_recorder.

source tests/lv2/jack_session.sh
midi_recorder=$PWD/build/native/midi_recorder

# Starts the generator $1 as a JACK client and sets $generator_port to its MIDI output:
#   plugin           the MIDI clock plug-in in jalv, with its default controls
#   jack_midi_clock  Debian's JACK MIDI clock client
start_generator() {
  case $1 in
    plugin)
      session_spawn jalv -i -n midiclock "$midi_clock_uri" >"$session_dir/generator.log" 2>&1 \
        </dev/null
      generator_port=midiclock:midi_out
      ;;
    jack_midi_clock)
      session_spawn jack_midi_clock >"$session_dir/generator.log" 2>&1 </dev/null
      generator_port=jack_midi_clock:mclk_out
      ;;
    *)
      echo "FAIL: no generator $1" >&2
      return 1
      ;;
  esac
}

# One session recorded into $1: a server at periods of $2 samples, the tests' master at 120
# bpm, the generator $3 (as start_generator takes it), recorded; the rest is the script, as
# play_script takes it. Every process of the session is stopped at its end.
record_midi() {
  local file=$1 period=$2 generator=$3
  shift 3
  start_jack "$period"
  start_master reference 120
  start_generator "$generator"
  session_spawn "$midi_recorder" recorder >"$file" 2>"$session_dir/recorder.log"
  wait_for_ports "$generator_port" recorder:in
  jack_connect "$generator_port" recorder:in
  play_script "$@"
  session_stop
  master_stop
}
