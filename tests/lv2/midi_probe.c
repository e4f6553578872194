/* An LV2 plug-in for the real-host tests that writes down the MIDI a plug-in before it sends,
 * with the host's transport beside it: every MIDI event and every time:Position's frame and
 * speed, each at its sample counted from activation. Kept in memory (run() writes no file) and
 * appended at deactivate and at cleanup to the file named by the environment variable
 * MIDI_PROBE_LOG, one line each:
 *   position SAMPLE FRAME SPEED   (FRAME -1 where the message has none)
 *   event SAMPLE BYTE...          (hexadecimal) */
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A full store holds 400000 records between two log writes. Of a MIDI message longer than three
   bytes, such as a SysEx, only the first three are kept. */
enum { maxRecords = 400000, largestEvent = 3 };

/* isEvent picks which fields count: bytes and size for a MIDI event, frame and speed for a
   position. */
typedef struct {
    uint64_t sample;
    int isEvent;
    double frame;
    double speed;
    uint8_t bytes[largestEvent];
    uint32_t size;
} Record;

typedef struct {
    LV2_URID atomLong, atomFloat, atomDouble, atomInt, atomObject, atomBlank;
    LV2_URID timePosition, timeFrame, timeSpeed, midiEvent;
    const LV2_Atom_Sequence* input;
    /* Samples run since activation up to the start of the current block, so a block-relative event
       time can be turned into an absolute one. */
    uint64_t clock;
    /* Allocated once at full size in instantiate, so run() never allocates. The probe owns it
       until cleanup. */
    Record* records;
    size_t count;
} Probe;

static LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                              const LV2_Feature* const* features) {
    (void)descriptor;
    (void)rate;
    (void)bundle;
    LV2_URID_Map* map = NULL;
    for (; features != NULL && *features != NULL; ++features) {
        if (strcmp((*features)->URI, LV2_URID__map) == 0) {
            map = (*features)->data;
        }
    }
    Probe* probe = calloc(1, sizeof(Probe));
    if (probe == NULL) {
        return NULL;
    }
    probe->records = calloc(maxRecords, sizeof(Record));
    /* One exit serves both failures, since free() accepts NULL. Without the host's map no event
       type could be recognised, so the plug-in refuses to load. */
    if (map == NULL || probe->records == NULL) {
        free(probe->records);
        free(probe);
        return NULL;
    }
    probe->atomLong = map->map(map->handle, LV2_ATOM__Long);
    probe->atomFloat = map->map(map->handle, LV2_ATOM__Float);
    probe->atomDouble = map->map(map->handle, LV2_ATOM__Double);
    probe->atomInt = map->map(map->handle, LV2_ATOM__Int);
    probe->atomObject = map->map(map->handle, LV2_ATOM__Object);
    probe->atomBlank = map->map(map->handle, LV2_ATOM__Blank);
    probe->timePosition = map->map(map->handle, LV2_TIME__Position);
    probe->timeFrame = map->map(map->handle, LV2_TIME__frame);
    probe->timeSpeed = map->map(map->handle, LV2_TIME__speed);
    probe->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    return probe;
}

static void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    if (port == 0) {
        ((Probe*)instance)->input = data;
    }
}

/* Only the clock restarts here; the records are emptied by writeLog(). */
static void activate(LV2_Handle instance) {
    ((Probe*)instance)->clock = 0;
}

/* Reads the atom's body according to its type, as a host may send the same property as an integer
   or a float. Any other type gives -1, which for a frame looks the same as a missing one. */
static double number(const Probe* probe, const LV2_Atom* atom) {
    const void* v = LV2_ATOM_BODY_CONST(atom);
    if (atom->type == probe->atomLong) {
        return (double)*(const int64_t*)v;
    }
    if (atom->type == probe->atomInt) {
        return *(const int32_t*)v;
    }
    if (atom->type == probe->atomFloat) {
        return *(const float*)v;
    }
    return atom->type == probe->atomDouble ? *(const double*)v : -1.0;
}

static void run(LV2_Handle instance, uint32_t samples) {
    Probe* probe = instance;
    if (probe->input != NULL) {
        LV2_ATOM_SEQUENCE_FOREACH(probe->input, event) {
            const LV2_Atom* body = &event->body;
            /* When the store is full the rest of the block is dropped, but the clock below still
               advances, so later sample positions stay right. */
            if (probe->count == maxRecords) {
                break;
            }
            /* The slot is filled in place and only claimed by raising count. An event of another
               kind leaves it unclaimed for the next one, hence the clearing first. */
            Record* r = &probe->records[probe->count];
            memset(r, 0, sizeof *r);
            /* With the clock at 512, an event at frame 10 of the block is recorded at sample 522. */
            r->sample = probe->clock + (uint64_t)event->time.frames;
            if (body->type == probe->midiEvent) {
                r->isEvent = 1;
                r->size = body->size < largestEvent ? body->size : largestEvent;
                memcpy(r->bytes, LV2_ATOM_BODY_CONST(body), r->size);
                ++probe->count;
            } else if (body->type == probe->atomObject || body->type == probe->atomBlank) {
                const LV2_Atom_Object* object = (const LV2_Atom_Object*)body;
                if (object->body.otype != probe->timePosition) {
                    continue;
                }
                /* Stays -1 if the message has no frame; a missing speed stays 0 from the clearing
                   above. */
                r->frame = -1.0;
                LV2_ATOM_OBJECT_FOREACH(object, property) {
                    if (property->key == probe->timeFrame) {
                        r->frame = number(probe, &property->value);
                    } else if (property->key == probe->timeSpeed) {
                        r->speed = number(probe, &property->value);
                    }
                }
                ++probe->count;
            }
        }
    }
    /* Must follow the loop, because event times count from the start of this block. */
    probe->clock += samples;
}

/* Written at deactivate and at cleanup, whichever a host reaches. */
static void writeLog(Probe* probe) {
    const char* path = getenv("MIDI_PROBE_LOG");
    /* Appending keeps what earlier activations or other instances wrote. With no path, or if the
       file can't be opened, the loop is skipped and the records are discarded. */
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    for (size_t i = 0; log != NULL && i < probe->count; ++i) {
        const Record* r = &probe->records[i];
        if (r->isEvent) {
            fprintf(log, "event %llu", (unsigned long long)r->sample);
            for (uint32_t b = 0; b < r->size; ++b) {
                fprintf(log, " %02x", r->bytes[b]);
            }
            fputc('\n', log);
        } else {
            fprintf(log, "position %llu %.0f %g\n", (unsigned long long)r->sample, r->frame,
                    r->speed);
        }
    }
    if (log != NULL) {
        fclose(log);
    }
    /* Keeps cleanup from writing the same records again after deactivate, and makes room for
       another activation. */
    probe->count = 0;
}

static void deactivate(LV2_Handle instance) {
    writeLog(instance);
}

static void cleanup(LV2_Handle instance) {
    Probe* probe = instance;
    /* Must come before the records are freed. It adds lines only if something was recorded since
       the last write. */
    writeLog(probe);
    free(probe->records);
    free(probe);
}

static const LV2_Descriptor descriptor = {"urn:patchloom:tactorium2:midi-probe",
                                          instantiate,
                                          connectPort,
                                          activate,
                                          run,
                                          deactivate,
                                          cleanup,
                                          NULL};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    /* Hosts ask for rising indexes until they get NULL, so this announces a single plug-in. */
    return index == 0 ? &descriptor : NULL;
}
