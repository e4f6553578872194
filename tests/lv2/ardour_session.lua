-- An Ardour session, headless, on the dummy backend: one tempo from the start, the
-- plug-in with audio outputs on a bus (panner bypassed) recorded into a four-input track
-- from a located position. Run by ardour_test.sh through ardour7-lua; the environment gives
--   SESSION_DIR, PLUGIN_URI, TEMPO (bpm), DIVIDE, LOCATE_BEAT, SECONDS, BUFFER (samples);
--   LOCATE_SAMPLE, when set, locates to that sample instead of LOCATE_BEAT's.
-- Prints "region POSITION START" and one "source CHANNEL PATH" a channel of the recording.
local rate = 48000
local function number(name)
  return tonumber(os.getenv(name)) or error(name .. " is not set")
end
local tempo, divide, locateBeat = number("TEMPO"), number("DIVIDE"), number("LOCATE_BEAT")
local seconds, buffer = number("SECONDS"), number("BUFFER")

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(rate)
backend:set_buffer_size(buffer)
local session = create_session(os.getenv("SESSION_DIR"), "clock", rate)
assert(session, "no session")

local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)

local bus = session:new_audio_route(1, 4, nil, 1, "clock", ARDOUR.PresentationInfo.Flag.AudioBus,
  ARDOUR.PresentationInfo.max_order):front()
local plugin = ARDOUR.LuaAPI.new_plugin(session, os.getenv("PLUGIN_URI"), ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "the plug-in is not found")
assert(bus:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not fit the bus")
assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, divide), "no divide control")
bus:panner_shell():set_bypassed(true)

local track = session:new_audio_track(4, 4, nil, 1, "recorded", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
track:input():disconnect_all(nil)
for i = 0, 3 do
  assert(track:input():audio(i):connect(bus:output():audio(i):name()) == 0, "no connection")
end
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)

local samplesPerBeat = rate * 60 / tempo
local locateSample = tonumber(os.getenv("LOCATE_SAMPLE")) or
  math.floor(locateBeat * samplesPerBeat + 0.5)
session:request_locate(locateSample, false,
  ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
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
session:save_state("", false, false, false, false, false)
close_session()
