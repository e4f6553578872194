# The plug-ins' URIs, for the real-host tests.
cv_uri=urn:patchloom:tactorium2:cv
audio_uri=urn:patchloom:tactorium2:audio
midi_clock_uri=urn:patchloom:tactorium2:midi-clock
