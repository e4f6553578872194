/* A JACK client that writes the transport as JACK itself reports it, for the real-host tests:
 * recorded beside the plug-in's outputs, it is the host's beat grid sample by sample.
 *
 * Ports: "beat_whole" and "beat_fraction" (the beat position, split so that a float keeps
 * its fraction exact to far below a sample), "tempo" (beats per minute) and "rolling" (1.0 or
 * 0.0). Within a cycle the position moves on at the cycle's tempo while the transport rolls.
 * Without bar and beat information, "rolling" is -1.0 and the beat and tempo 0.
 *
 * With --master it is also the timebase master and takes commands on its standard input, one
 * a line: "tempo BPM", "locate FRAME", "play", "stop". Its song has one tempo at a time and
 * its beat is the frame times the tempo, exact to far below a sample: a tempo change or a
 * locate moves the position to where the frame lies at the tempo, as jack_transport does
 * after a tempo change. (jack_transport itself hands out a broken position after a locate
 * on JACK 1.9.21 and stalls the server.)
 *
 * Usage: transport_reference [--master] [CLIENT_NAME]; runs until SIGINT, SIGTERM or the
 * end of its standard input in master mode. */
#define _POSIX_C_SOURCE 200809L
#include <jack/jack.h>
#include <jack/transport.h>

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Finer than jack_transport's 1920, so that a tick rounds the position by far less than a
 * sample. */
static const double masterTicksPerBeat = 1048576.0;
static const float masterBeatsPerBar = 4.0f;
static volatile sig_atomic_t stopRequested;
static volatile double masterTempo = 120.0;
static double sampleRate = 48000.0;

static void timebase(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position,
                     int newPosition, void* arg) {
    (void)state;
    (void)frames;
    (void)newPosition;
    (void)arg;
    const double tempo = masterTempo;
    const double beat = (double)position->frame * tempo / (60.0 * sampleRate);
    const double bar = floor(beat / masterBeatsPerBar);
    const double inBar = beat - bar * masterBeatsPerBar;
    const double beatInBar = floor(inBar);
    position->valid = JackPositionBBT;
    position->bar = (int32_t)bar + 1;
    position->beat = (int32_t)beatInBar + 1;
    position->tick = (int32_t)floor((inBar - beatInBar) * masterTicksPerBeat);
    position->bar_start_tick = bar * masterBeatsPerBar * masterTicksPerBeat;
    position->beats_per_bar = masterBeatsPerBar;
    position->beat_type = 4.0f;
    position->ticks_per_beat = masterTicksPerBeat;
    position->beats_per_minute = tempo;
}

static void runCommands(jack_client_t* client) {
    char line[256];
    for (;;) {
        if (fgets(line, sizeof line, stdin) == NULL) {
            if (ferror(stdin) && errno == EINTR && !stopRequested) {
                clearerr(stdin);
                continue;
            }
            return;
        }
        double value = 0.0;
        if (sscanf(line, "tempo %lf", &value) == 1 && value > 0.0) {
            masterTempo = value;
        } else if (sscanf(line, "locate %lf", &value) == 1 && value >= 0.0) {
            jack_transport_locate(client, (jack_nframes_t)value);
        } else if (strncmp(line, "play", 4) == 0) {
            jack_transport_start(client);
        } else if (strncmp(line, "stop", 4) == 0) {
            jack_transport_stop(client);
        } else {
            fprintf(stderr, "transport_reference: unknown command %s", line);
        }
    }
}

static jack_port_t* wholePort;
static jack_port_t* fractionPort;
static jack_port_t* tempoPort;
static jack_port_t* rollingPort;

static int process(jack_nframes_t frames, void* arg) {
    jack_client_t* client = arg;
    float* whole = jack_port_get_buffer(wholePort, frames);
    float* fraction = jack_port_get_buffer(fractionPort, frames);
    float* tempo = jack_port_get_buffer(tempoPort, frames);
    float* rolling = jack_port_get_buffer(rollingPort, frames);
    jack_position_t position;
    const jack_transport_state_t state = jack_transport_query(client, &position);
    const int bbt = (position.valid & JackPositionBBT) != 0;
    const int running = state == JackTransportRolling;
    double beat = 0.0;
    double perSample = 0.0;
    if (bbt) {
        beat = (double)(position.bar - 1) * position.beats_per_bar + (double)(position.beat - 1) +
               position.tick / position.ticks_per_beat;
        perSample = running ? position.beats_per_minute / (60.0 * position.frame_rate) : 0.0;
    }
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const double at = beat + (double)i * perSample;
        const double w = floor(at);
        whole[i] = (float)w;
        fraction[i] = (float)(at - w);
        tempo[i] = bbt ? (float)position.beats_per_minute : 0.0f;
        rolling[i] = bbt ? (running ? 1.0f : 0.0f) : -1.0f;
    }
    return 0;
}

static void onSignal(int signal) {
    (void)signal;
    stopRequested = 1;
}

int main(int argc, char** argv) {
    int master = 0;
    const char* name = "reference";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--master") == 0) {
            master = 1;
        } else {
            name = argv[i];
        }
    }
    jack_client_t* client = jack_client_open(name, JackNoStartServer, NULL);
    if (client == NULL) {
        fprintf(stderr, "transport_reference: no JACK server\n");
        return 1;
    }
    wholePort =
        jack_port_register(client, "beat_whole", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    fractionPort =
        jack_port_register(client, "beat_fraction", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    tempoPort = jack_port_register(client, "tempo", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    rollingPort =
        jack_port_register(client, "rolling", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (wholePort == NULL || fractionPort == NULL || tempoPort == NULL || rollingPort == NULL ||
        jack_set_process_callback(client, process, client) != 0 || jack_activate(client) != 0) {
        fprintf(stderr, "transport_reference: cannot set up the client\n");
        jack_client_close(client);
        return 1;
    }
    sampleRate = jack_get_sample_rate(client);
    if (master && jack_set_timebase_callback(client, 0, timebase, NULL) != 0) {
        fprintf(stderr, "transport_reference: cannot become timebase master\n");
        jack_client_close(client);
        return 1;
    }
    /* Without SA_RESTART, so that a signal ends the wait for the next command. */
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    if (master) {
        runCommands(client);
        stopRequested = 1;
    }
    const struct timespec pause = {0, 20000000};
    while (!stopRequested) {
        nanosleep(&pause, NULL);
    }
    jack_client_close(client);
    return 0;
}
