-- Ardour headless on the dummy backend, for ardour_transport_test.sh, in two steps. The
-- environment gives SESSION_DIR, BUFFER (samples) and STEP:
--   STEP=create: a session at TEMPO bpm, the plug-in PLUGIN_URI with audio outputs at DIVIDE on
--     a bus (panner bypassed) wired into a four-input track "recorded", saved and closed.
--   STEP=play: that session loaded again (with any loop range written into its file
--     meanwhile), the track armed, located to sample LOCATE, rolled for SECONDS, from the
--     located position or, with LOOP=1, over the session's loop range; then stopped. Prints
--     one "region POSITION START" and the "source CHANNEL PATH" lines of each region recorded.
local rate = 48000
local function number(name)
  return tonumber(os.getenv(name)) or error(name .. " is not set")
end
local step, dir = os.getenv("STEP"), os.getenv("SESSION_DIR")

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(rate)
backend:set_buffer_size(number("BUFFER"))

if step == "create" then
  local tempo = number("TEMPO")
  local session = create_session(dir, "clock", rate)
  assert(session, "no session")
  local map = Temporal.TempoMap.write_copy()
  map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(map)
  local bus = session:new_audio_route(1, 4, nil, 1, "clock", ARDOUR.PresentationInfo.Flag.AudioBus,
    ARDOUR.PresentationInfo.max_order):front()
  local plugin = ARDOUR.LuaAPI.new_plugin(session, os.getenv("PLUGIN_URI"), ARDOUR.PluginType.LV2, "")
  assert(not plugin:isnil(), "the plug-in is not found")
  assert(bus:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not fit the bus")
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, number("DIVIDE")), "no divide control")
  bus:panner_shell():set_bypassed(true)
  local track = session:new_audio_track(4, 4, nil, 1, "recorded", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  track:input():disconnect_all(nil)
  for i = 0, 3 do
    assert(track:input():audio(i):connect(bus:output():audio(i):name()) == 0, "no connection")
  end
  session:save_state("", false, false, false, false, false)
  close_session()
  return
end

local session = load_session(dir, "clock")
assert(session, "the session does not load")
local track = session:route_by_name("recorded"):to_track()
assert(not track:isnil(), "no track")
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
local loop = os.getenv("LOOP") == "1"
if loop then
  assert(session:locations():auto_loop_location(), "the session has no loop range")
end
session:request_locate(number("LOCATE"), false, ARDOUR.LocateTransportDisposition.MustStop,
  ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
session:maybe_enable_record(false)
if loop then
  session:request_play_loop(true, true)
else
  session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
end
ARDOUR.LuaAPI.usleep(math.floor(number("SECONDS") * 1000000))
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)

for region in track:playlist():region_list():iter() do
  local audio = region:to_audioregion()
  print("region", region:position():samples(), region:start():samples())
  for c = 0, audio:n_channels() - 1 do
    print("source", c, audio:source(c):to_filesource():path())
  end
end
session:save_state("", false, false, false, false, false)
close_session()
