-- An Ardour session, headless, on the dummy backend: one tempo from the start, the
-- plug-in with audio outputs recorded from a located position. Run by ardour_test.sh through
-- ardour7-lua; the environment gives
--   SESSION_DIR, PLUGIN_URI, TEMPO (bpm), DIVIDE, LOCATE_BEAT, SECONDS, BUFFER (samples);
--   LOCATE_SAMPLE, when set, locates to that sample instead of LOCATE_BEAT's.
-- Prints "region POSITION START" and one "source CHANNEL PATH" a channel of the recording.
local clock = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_clock_recording.lua")
local rate = 48000
local tempo, locateBeat = clock.number("TEMPO"), clock.number("LOCATE_BEAT")

local session = clock.createSession(os.getenv("SESSION_DIR"), rate, clock.number("BUFFER"))
clock.setTempo(tempo)
local bus = clock.addClock(session, os.getenv("PLUGIN_URI"), clock.number("DIVIDE"))
local track = clock.addRecorder(session, bus)

local samplesPerBeat = rate * 60 / tempo
local locateSample = tonumber(os.getenv("LOCATE_SAMPLE")) or
  math.floor(locateBeat * samplesPerBeat + 0.5)
clock.record(session, track, locateSample, clock.number("SECONDS"), false)
clock.saveAndClose(session)
