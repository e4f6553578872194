/* A JACK client that records the MIDI it is sent, for the real-host tests: every event with
 * its frame on JACK's timeline, and at every cycle the transport as JACK reports it there, so
 * that the recording holds the host's beat grid beside the messages.
 *
 * Port: "in" (MIDI). The records are kept in memory and written to standard output when it
 * ends (SIGINT or SIGTERM), one a line:
 *   cycle FRAME ROLLING POSITION BBT BEAT BPM
 *                                   the cycle's first frame, 1 rolling or 0, the transport's
 *                                   frame, 1 with bar and beat or 0, the beat position there
 *                                   and the tempo (0 without bar and beat)
 *   event FRAME BYTE...             a MIDI event at FRAME, its bytes in hexadecimal
 *
 * Usage: midi_recorder [CLIENT_NAME] */
#define _POSIX_C_SOURCE 200809L
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

enum { recordCapacity = 1 << 20, largestEvent = 3 };

typedef struct Record {
    jack_nframes_t frame;
    int kind; /* 0 a cycle, 1 an event */
    int rolling;
    jack_nframes_t position;
    int bbt;
    double beat;
    double bpm;
    unsigned char bytes[largestEvent];
    size_t size;
} Record;

static Record records[recordCapacity];
static volatile size_t recordCount;
static volatile int overflowed;
static volatile sig_atomic_t stopRequested;
static jack_port_t* input;

static Record* next(void) {
    if (recordCount >= recordCapacity) {
        overflowed = 1;
        return NULL;
    }
    return &records[recordCount];
}

static int process(jack_nframes_t frames, void* arg) {
    jack_client_t* client = arg;
    const jack_nframes_t start = jack_last_frame_time(client);
    jack_position_t position;
    const jack_transport_state_t state = jack_transport_query(client, &position);
    Record* cycle = next();
    if (cycle != NULL) {
        memset(cycle, 0, sizeof *cycle);
        cycle->frame = start;
        cycle->rolling = state == JackTransportRolling;
        cycle->position = position.frame;
        if (position.valid & JackPositionBBT) {
            cycle->bbt = 1;
            cycle->beat = (double)(position.bar - 1) * position.beats_per_bar +
                          (double)(position.beat - 1) + position.tick / position.ticks_per_beat;
            cycle->bpm = position.beats_per_minute;
        }
        ++recordCount;
    }
    void* buffer = jack_port_get_buffer(input, frames);
    const jack_nframes_t events = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        Record* record = next();
        if (record == NULL || jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        memset(record, 0, sizeof *record);
        record->kind = 1;
        record->frame = start + event.time;
        record->size = event.size < largestEvent ? event.size : largestEvent;
        memcpy(record->bytes, event.buffer, record->size);
        ++recordCount;
    }
    return 0;
}

static void onSignal(int signal) {
    (void)signal;
    stopRequested = 1;
}

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "midi_recorder";
    jack_client_t* client = jack_client_open(name, JackNoStartServer, NULL);
    if (client == NULL) {
        fprintf(stderr, "midi_recorder: no JACK server\n");
        return 1;
    }
    input = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (input == NULL || jack_set_process_callback(client, process, client) != 0 ||
        jack_activate(client) != 0) {
        fprintf(stderr, "midi_recorder: cannot set up the client\n");
        jack_client_close(client);
        return 1;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    const struct timespec pause = {0, 20000000};
    while (!stopRequested) {
        nanosleep(&pause, NULL);
    }
    jack_deactivate(client);
    jack_client_close(client);
    for (size_t i = 0; i < recordCount; ++i) {
        const Record* r = &records[i];
        if (r->kind == 0) {
            printf("cycle %u %d %u %d %.12f %.9f\n", (unsigned)r->frame, r->rolling,
                   (unsigned)r->position, r->bbt, r->beat, r->bpm);
        } else {
            printf("event %u", (unsigned)r->frame);
            for (size_t b = 0; b < r->size; ++b) {
                printf(" %02x", r->bytes[b]);
            }
            printf("\n");
        }
    }
    if (overflowed) {
        fprintf(stderr, "midi_recorder: more records than it holds\n");
        return 1;
    }
    return 0;
}
