-- An Ardour session, headless, on the dummy backend, with a tempo map of tempos, ramps and
-- meters: the plug-in with audio outputs recorded from a located sample, and the tests' position
-- probe on a bus of its own. Run by ardour_tempo_map_test.sh through ardour7-lua; the
-- environment gives
--   SESSION_DIR, PLUGIN_URI, PROBE_URI, RATE, BUFFER (samples), DIVIDE, LOCATE_SAMPLE, SECONDS,
--   TEMPOS   "BEAT:BPM" or "BEAT:BPM:ramp" points, comma-separated, BEAT in quarter notes; a
--            ramp goes from its point's tempo to the next point's,
--   METERS   "BEAT:N/D" points, comma-separated (4/4 from the start unless one is at 0).
-- Prints "region POSITION START", one "source CHANNEL PATH" a channel of the recording, and
-- for every point of the pulse grid from the locate to the end, as Ardour's own tempo map
-- places it, "grid PULSE SAMPLE" (PULSE in pulses of the divide from beat 0).
local clock = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_clock_recording.lua")
local rate, divide = clock.number("RATE"), clock.number("DIVIDE")
local locate, seconds = clock.number("LOCATE_SAMPLE"), clock.number("SECONDS")
local ticksPerBeat = 1920

local session = clock.createSession(os.getenv("SESSION_DIR"), rate, clock.number("BUFFER"))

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

local bus = clock.addClock(session, os.getenv("PLUGIN_URI"), divide)

local probeBus = session:new_audio_route(1, 1, nil, 1, "probe", ARDOUR.PresentationInfo.Flag.AudioBus,
  ARDOUR.PresentationInfo.max_order):front()
local probe = ARDOUR.LuaAPI.new_plugin(session, os.getenv("PROBE_URI"), ARDOUR.PluginType.LV2, "")
assert(not probe:isnil(), "the probe is not found")
assert(probeBus:add_processor_by_index(probe, 0, nil, true) == 0, "the probe does not fit its bus")

local track = clock.addRecorder(session, bus)
clock.record(session, track, locate, seconds, false)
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
clock.saveAndClose(session)
