-- Ardour headless on the dummy backend, for ardour_midi_test.sh, in two steps. The environment
-- gives SESSION_DIR, BUFFER (samples), TEMPO (bpm) and STEP:
--   STEP=create: a session at TEMPO bpm, the MIDI clock PLUGIN_URI on a MIDI track and the
--     tests' position probe PROBE_URI after it, saved and closed.
--   STEP=play: that session loaded again (with any loop range written into its file
--     meanwhile), located to sample LOCATE, rolled for SECONDS, from there or, with LOOP=1,
--     over the loop range; with RELOCATE, located there while rolling half way; then stopped.
--     Prints one "grid CLOCK SAMPLE" for each clock of the 24-per-beat grid up to a second
--     past the end, as Ardour's own tempo map places it.
local clock = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_clock_recording.lua")
local rate = 48000

local dir, buffer = os.getenv("SESSION_DIR"), clock.number("BUFFER")

if os.getenv("STEP") == "create" then
  local session = clock.createSession(dir, rate, buffer)
  clock.setTempo(clock.number("TEMPO"))
  local midi = ARDOUR.DataType("midi")
  local track = session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(midi, 1),
    false, ARDOUR.PluginInfo(), nil, nil, 1, "midiclock", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true, false):front()
  assert(not track:isnil(), "no MIDI track")
  -- Without PLUGIN_URI the probe listens to Ardour's own MIDI clock output instead.
  local uris = {os.getenv("PLUGIN_URI"), os.getenv("PROBE_URI")}
  if not uris[1] then
    uris = {uris[2]}
    track:input():disconnect_all(nil)
    assert(track:input():midi(0):connect("MIDI Clock out") == 0, "no MIDI Clock out")
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
      PBD.GroupControlDisposition.NoGroup)
  end
  for index, uri in ipairs(uris) do
    local plugin = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
    assert(not plugin:isnil(), uri .. " is not found")
    assert(track:add_processor_by_index(plugin, index - 1, nil, true) == 0, uri .. " does not fit")
  end
  clock.saveAndClose(session)
  return
end

local seconds = clock.number("SECONDS")
local session = clock.loadSession(dir, rate, buffer)
ARDOUR.config():set_send_midi_clock(os.getenv("PLUGIN_URI") == nil)
local loop = os.getenv("LOOP") == "1"
if loop then
  assert(session:locations():auto_loop_location(), "the session has no loop range")
end
session:request_locate(clock.number("LOCATE"), false, ARDOUR.LocateTransportDisposition.MustStop,
  ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
if loop then
  session:request_play_loop(true, true)
else
  session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
end
local relocate = tonumber(os.getenv("RELOCATE"))
if relocate then
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 500000))
  session:request_locate(relocate, false, ARDOUR.LocateTransportDisposition.MustRoll,
    ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 500000))
else
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
end
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)

local grid = Temporal.TempoMap.read()
local last = clock.number("LOCATE") + (seconds + 2) * rate
local pulse = 0
while true do
  local sample = grid:sample_at(Temporal.timepos_t.from_ticks(pulse * 1920 // 24))
  if sample > last then
    break
  end
  print("grid", pulse, sample)
  pulse = pulse + 1
end
clock.saveAndClose(session)
