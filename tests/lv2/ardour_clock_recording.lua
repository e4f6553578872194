-- What the headless Ardour sessions of the real-host tests share: a session "clock" on the
-- dummy backend, the plug-in with audio outputs on a bus (panner bypassed) wired into a
-- four-input track "recorded", and a take of that track. A session script beside it loads it
-- with dofile from its own folder, as ardour7-lua has no module path of the tests'.
local clock = {}

-- The number an environment variable holds; an error where it holds none.
function clock.number(name)
  return tonumber(os.getenv(name)) or error(name .. " is not set")
end

local function startEngine(rate, buffer)
  ARDOUR.config():set_hide_dummy_backend(false)
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend, "no dummy backend")
  backend:set_device_name("Silence")
  backend:set_sample_rate(rate)
  backend:set_buffer_size(buffer)
end

-- A new session in dir at rate, in cycles of buffer samples.
function clock.createSession(dir, rate, buffer)
  startEngine(rate, buffer)
  local session = create_session(dir, "clock", rate)
  assert(session, "no session")
  return session
end

-- The session saved in dir, loaded again.
function clock.loadSession(dir, rate, buffer)
  startEngine(rate, buffer)
  local session = load_session(dir, "clock")
  assert(session, "the session does not load")
  return session
end

-- One tempo from the start, in quarter notes a minute.
function clock.setTempo(tempo)
  local map = Temporal.TempoMap.write_copy()
  map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(map)
end

-- The plug-in pluginUri at divide on a bus of its own; returns the bus.
function clock.addClock(session, pluginUri, divide)
  local bus = session:new_audio_route(1, 4, nil, 1, "clock", ARDOUR.PresentationInfo.Flag.AudioBus,
    ARDOUR.PresentationInfo.max_order):front()
  local plugin = ARDOUR.LuaAPI.new_plugin(session, pluginUri, ARDOUR.PluginType.LV2, "")
  assert(not plugin:isnil(), "the plug-in is not found")
  assert(bus:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not fit the bus")
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, divide), "no divide control")
  bus:panner_shell():set_bypassed(true)
  return bus
end

-- The track "recorded", its four inputs the bus's four outputs and nothing else.
function clock.addRecorder(session, bus)
  local track = session:new_audio_track(4, 4, nil, 1, "recorded", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  track:input():disconnect_all(nil)
  for i = 0, 3 do
    assert(track:input():audio(i):connect(bus:output():audio(i):name()) == 0, "no connection")
  end
  return track
end

-- The track armed, the transport located to sample locate and given half a second to get
-- there, then rolled with recording for seconds, over the session's loop range where loop is
-- true, and stopped. Prints "region POSITION START" and one "source CHANNEL PATH" a channel
-- for each region recorded.
function clock.record(session, track, locate, seconds, loop)
  track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  session:request_locate(locate, false, ARDOUR.LocateTransportDisposition.MustStop,
    ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  session:maybe_enable_record(false)
  if loop then
    session:request_play_loop(true, true)
  else
    session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  end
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
end

function clock.saveAndClose(session)
  session:save_state("", false, false, false, false, false)
  close_session()
end

return clock
