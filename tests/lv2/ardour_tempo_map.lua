-- An Ardour session, headless, on the dummy backend, with a tempo map of tempos, ramps and
-- meters: the plug-in with audio outputs on a bus (panner bypassed) recorded into a four-input
-- track from a located sample, and the tests' position probe on a bus of its own. Run by
-- ardour_tempo_map_test.sh through ardour7-lua; the environment gives
--   SESSION_DIR, PLUGIN_URI, PROBE_URI, RATE, BUFFER (samples), DIVIDE, LOCATE_SAMPLE, SECONDS,
--   TEMPOS   "BEAT:BPM" or "BEAT:BPM:ramp" points, comma-separated, BEAT in quarter notes; a
--            ramp goes from its point's tempo to the next point's,
--   METERS   "BEAT:N/D" points, comma-separated (4/4 from the start unless one is at 0).
-- Prints "region POSITION START", one "source CHANNEL PATH" a channel of the recording, and
-- for every point of the pulse grid from the locate to the end, as Ardour's own tempo map
-- places it, "grid PULSE SAMPLE" (PULSE in pulses of the divide from beat 0).
local function number(name)
  return tonumber(os.getenv(name)) or error(name .. " is not set")
end
local rate, buffer, divide = number("RATE"), number("BUFFER"), number("DIVIDE")
local locate, seconds = number("LOCATE_SAMPLE"), number("SECONDS")
local ticksPerBeat = 1920

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(rate)
backend:set_buffer_size(buffer)
local session = create_session(os.getenv("SESSION_DIR"), "clock", rate)
assert(session, "no session")

local function at(beat)
  return Temporal.timepos_t.from_ticks(math.floor(beat * ticksPerBeat + 0.5))
end
local map = Temporal.TempoMap.write_copy()
local ramps = {}
for beat, bpm, ramp in string.gmatch(os.getenv("TEMPOS") or "", "([%d.]+):([%d.]+):?(%a*)") do
  beat, bpm = tonumber(beat), tonumber(bpm)
  local point = map:set_tempo(Temporal.Tempo(bpm, bpm, 4), beat == 0 and Temporal.timepos_t(0) or at(beat))
  if ramp == "ramp" then
    ramps[#ramps + 1] = point
  end
end
-- A ramp is made once the point it leads to is there.
for _, point in ipairs(ramps) do
  assert(map:set_ramped(point, true), "no ramp")
end
for beat, n, d in string.gmatch(os.getenv("METERS") or "", "([%d.]+):(%d+)/(%d+)") do
  map:set_meter(Temporal.Meter(tonumber(n), tonumber(d)), at(tonumber(beat)))
end
Temporal.TempoMap.update(map)

local bus = session:new_audio_route(1, 4, nil, 1, "clock", ARDOUR.PresentationInfo.Flag.AudioBus,
  ARDOUR.PresentationInfo.max_order):front()
local plugin = ARDOUR.LuaAPI.new_plugin(session, os.getenv("PLUGIN_URI"), ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "the plug-in is not found")
assert(bus:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not fit the bus")
assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, divide), "no divide control")
bus:panner_shell():set_bypassed(true)

local probeBus = session:new_audio_route(1, 1, nil, 1, "probe", ARDOUR.PresentationInfo.Flag.AudioBus,
  ARDOUR.PresentationInfo.max_order):front()
local probe = ARDOUR.LuaAPI.new_plugin(session, os.getenv("PROBE_URI"), ARDOUR.PluginType.LV2, "")
assert(not probe:isnil(), "the probe is not found")
assert(probeBus:add_processor_by_index(probe, 0, nil, true) == 0, "the probe does not fit its bus")

local track = session:new_audio_track(4, 4, nil, 1, "recorded", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
track:input():disconnect_all(nil)
for i = 0, 3 do
  assert(track:input():audio(i):connect(bus:output():audio(i):name()) == 0, "no connection")
end
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)

session:request_locate(locate, false, ARDOUR.LocateTransportDisposition.MustStop,
  ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
session:maybe_enable_record(false)
session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)

for region in track:playlist():region_list():iter() do
  local audio = region:to_audioregion()
  print("region", region:position():samples(), region:start():samples())
  for c = 0, audio:n_channels() - 1 do
    print("source", c, audio:source(c):to_filesource():path())
  end
end
local grid = Temporal.TempoMap.read()
local last = locate + (seconds + 1) * rate
local pulse = 0
while true do
  local sample = grid:sample_at(Temporal.timepos_t.from_ticks(pulse * ticksPerBeat // divide))
  if sample > last then
    break
  end
  if sample >= locate then
    print("grid", pulse, sample)
  end
  pulse = pulse + 1
end
session:save_state("", false, false, false, false, false)
close_session()
