-- Ardour headless on the dummy backend, for ardour_transport_test.sh, in two steps. The
-- environment gives SESSION_DIR, BUFFER (samples) and STEP:
--   STEP=create: a session at TEMPO bpm, the plug-in PLUGIN_URI with audio outputs at DIVIDE
--     wired into the track "recorded", saved and closed.
--   STEP=play: that session loaded again (with any loop range written into its file
--     meanwhile), the track armed, located to sample LOCATE, rolled for SECONDS, from the
--     located position or, with LOOP=1, over the session's loop range; then stopped. Prints
--     one "region POSITION START" and the "source CHANNEL PATH" lines of each region recorded.
--   STEP=reverse: a new session at TEMPO bpm, the plug-in at DIVIDE followed on its bus by the
--     tests' output probe PROBE_URI, which keeps what Ardour records nothing of; located to
--     sample LOCATE, rolled forward for SECONDS, played at speed -1 for as long, forward again
--     for as long, and stopped.
local clock = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_clock_recording.lua")
local rate = 48000
local dir, buffer = os.getenv("SESSION_DIR"), clock.number("BUFFER")

if os.getenv("STEP") == "create" then
  local session = clock.createSession(dir, rate, buffer)
  clock.setTempo(clock.number("TEMPO"))
  local bus = clock.addClock(session, os.getenv("PLUGIN_URI"), clock.number("DIVIDE"))
  clock.addRecorder(session, bus)
  clock.saveAndClose(session)
  return
end

if os.getenv("STEP") == "reverse" then
  local session = clock.createSession(dir, rate, buffer)
  clock.setTempo(clock.number("TEMPO"))
  local bus = clock.addClock(session, os.getenv("PLUGIN_URI"), clock.number("DIVIDE"))
  local probe = ARDOUR.LuaAPI.new_plugin(session, os.getenv("PROBE_URI"), ARDOUR.PluginType.LV2, "")
  assert(not probe:isnil(), "the probe is not found")
  assert(bus:add_processor_by_index(probe, 1, nil, true) == 0, "the probe does not fit the bus")
  local seconds = math.floor(clock.number("SECONDS") * 1000000)
  session:request_locate(clock.number("LOCATE"), false, ARDOUR.LocateTransportDisposition.MustStop,
    ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(seconds)
  session:request_transport_speed(-1.0, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(seconds)
  session:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(seconds)
  session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(1000000)
  close_session()
  return
end

local session = clock.loadSession(dir, rate, buffer)
local track = session:route_by_name("recorded"):to_track()
assert(not track:isnil(), "no track")
local loop = os.getenv("LOOP") == "1"
if loop then
  assert(session:locations():auto_loop_location(), "the session has no loop range")
end
clock.record(session, track, clock.number("LOCATE"), clock.number("SECONDS"), loop)
clock.saveAndClose(session)
