/* An LV2 plug-in for the real-host tests that writes down every time:Position a host sends,
 * so that a test can say what the host told its plug-ins, and every MIDI event a plug-in before
 * it sends (as urn:patchloom:tactorium2:midi-probe, whose only port is the atom input). It passes
 * one audio channel through and keeps every message in memory (run() writes no file), and appends
 * them to the file named by the environment variable POSITION_PROBE_LOG, one line a message: SAMPLE
 * CYCLE_LENGTH key=value ... SAMPLE is the message's sample counted from activation, CYCLE_LENGTH
 * the run()'s sample count, and each property of the object is given by the last part of its URI,
 * its value as the type it came in (a Long or Int whole, a Float or Double with 17 digits) and the
 * type's initial: bar=L4 barBeat=F1.5. A MIDI event is given as midi=BYTE... in hexadecimal:
 * midi=f2,16,00. The file is written at deactivate and at cleanup.
 * As urn:patchloom:tactorium2:output-probe it takes four audio channels, passes them through and
 * keeps every sample of them too, appended to the file named by OUTPUT_PROBE_LOG as 32-bit floats,
 * the four channels of a sample after each other: what a plug-in before it put out where a host
 * records nothing (playing backwards). */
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

enum { maxProperties = 12, maxMessages = 200000, channels = 4, maxSamples = 48000 * 60 };

typedef struct {
    uint64_t sample;
    uint32_t cycle;
    uint32_t count;
    uint32_t keys[maxProperties];
    char types[maxProperties];
    double values[maxProperties];
} Message;

typedef struct {
    LV2_URID_Map* map;
    LV2_URID atomLong, atomInt, atomFloat, atomDouble, atomObject, atomBlank, timePosition;
    LV2_URID midiEvent;
    const LV2_Atom_Sequence* control;
    const float* in;
    float* out;
    const float* ins[channels];
    float* outs[channels];
    float* samples;
    size_t sampleCount;
    uint64_t clock;
    Message* messages;
    size_t count;
    const char* names[32];
    LV2_URID nameUrids[32];
    size_t nameCount;
} Probe;

static const char* const timeKeys[] = {LV2_TIME__bar,         LV2_TIME__barBeat,
                                       LV2_TIME__beat,        LV2_TIME__beatUnit,
                                       LV2_TIME__beatsPerBar, LV2_TIME__beatsPerMinute,
                                       LV2_TIME__frame,       LV2_TIME__framesPerSecond,
                                       LV2_TIME__speed,       "http://ardour.org/lv2/time#scale"};

#define OUTPUT_PROBE_URI "urn:patchloom:tactorium2:output-probe"

static LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                              const LV2_Feature* const* features) {
    (void)rate;
    (void)bundle;
    Probe* probe = calloc(1, sizeof(Probe));
    if (probe == NULL) {
        return NULL;
    }
    for (; features != NULL && *features != NULL; ++features) {
        if (strcmp((*features)->URI, LV2_URID__map) == 0) {
            probe->map = (*features)->data;
        }
    }
    probe->messages = calloc(maxMessages, sizeof(Message));
    if (strcmp(descriptor->URI, OUTPUT_PROBE_URI) == 0) {
        probe->samples = calloc((size_t)maxSamples * channels, sizeof(float));
    }
    if (probe->map == NULL || probe->messages == NULL ||
        (strcmp(descriptor->URI, OUTPUT_PROBE_URI) == 0 && probe->samples == NULL)) {
        free(probe->samples);
        free(probe->messages);
        free(probe);
        return NULL;
    }
    LV2_URID_Map* map = probe->map;
    probe->atomLong = map->map(map->handle, LV2_ATOM__Long);
    probe->atomInt = map->map(map->handle, LV2_ATOM__Int);
    probe->atomFloat = map->map(map->handle, LV2_ATOM__Float);
    probe->atomDouble = map->map(map->handle, LV2_ATOM__Double);
    probe->atomObject = map->map(map->handle, LV2_ATOM__Object);
    probe->atomBlank = map->map(map->handle, LV2_ATOM__Blank);
    probe->timePosition = map->map(map->handle, LV2_TIME__Position);
    probe->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    for (size_t i = 0; i < sizeof timeKeys / sizeof timeKeys[0]; ++i) {
        probe->names[i] = strrchr(timeKeys[i], '#') + 1;
        probe->nameUrids[i] = map->map(map->handle, timeKeys[i]);
        probe->nameCount = i + 1;
    }
    return probe;
}

static void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    Probe* probe = instance;
    if (port == 0) {
        probe->control = data;
    } else if (port == 1) {
        probe->in = data;
    } else if (port == 2) {
        probe->out = data;
    }
}

/* Ports 1 to 4 are the output probe's inputs, 5 to 8 its outputs. */
static void connectOutputProbePort(LV2_Handle instance, uint32_t port, void* data) {
    Probe* probe = instance;
    if (port == 0) {
        probe->control = data;
    } else if (port <= channels) {
        probe->ins[port - 1] = data;
    } else if (port <= 2 * channels) {
        probe->outs[port - 1 - channels] = data;
    }
}

static void activate(LV2_Handle instance) {
    ((Probe*)instance)->clock = 0;
}

static void run(LV2_Handle instance, uint32_t samples) {
    Probe* probe = instance;
    if (probe->out != NULL) {
        for (uint32_t i = 0; i < samples; ++i) {
            probe->out[i] = probe->in != NULL ? probe->in[i] : 0.0f;
        }
    }
    for (uint32_t c = 0; probe->samples != NULL && c < channels; ++c) {
        for (uint32_t i = 0; i < samples; ++i) {
            float level = probe->ins[c] != NULL ? probe->ins[c][i] : 0.0f;
            if (probe->outs[c] != NULL) {
                probe->outs[c][i] = level;
            }
            if (probe->sampleCount + i < maxSamples) {
                probe->samples[(probe->sampleCount + i) * channels + c] = level;
            }
        }
    }
    if (probe->samples != NULL) {
        probe->sampleCount += samples;
        if (probe->sampleCount > maxSamples) {
            probe->sampleCount = maxSamples;
        }
    }
    if (probe->control != NULL) {
        LV2_ATOM_SEQUENCE_FOREACH(probe->control, event) {
            const LV2_Atom* body = &event->body;
            if (body->type == probe->midiEvent && probe->count < maxMessages) {
                /* Its bytes as the values of a property of type 'M'. */
                Message* m = &probe->messages[probe->count++];
                m->sample = probe->clock + (uint64_t)event->time.frames;
                m->cycle = samples;
                const uint8_t* bytes = LV2_ATOM_BODY_CONST(body);
                for (uint32_t b = 0; b < body->size && m->count < maxProperties; ++b) {
                    m->types[m->count] = 'M';
                    m->values[m->count++] = bytes[b];
                }
                continue;
            }
            if ((body->type != probe->atomObject && body->type != probe->atomBlank) ||
                probe->count == maxMessages) {
                continue;
            }
            const LV2_Atom_Object* object = (const LV2_Atom_Object*)body;
            if (object->body.otype != probe->timePosition) {
                continue;
            }
            Message* m = &probe->messages[probe->count++];
            m->sample = probe->clock + (uint64_t)event->time.frames;
            m->cycle = samples;
            LV2_ATOM_OBJECT_FOREACH(object, property) {
                if (m->count == maxProperties) {
                    break;
                }
                const LV2_Atom* value = &property->value;
                const void* v = LV2_ATOM_BODY_CONST(value);
                char type = '?';
                double number = 0.0;
                if (value->type == probe->atomLong) {
                    type = 'L';
                    number = (double)*(const int64_t*)v;
                } else if (value->type == probe->atomInt) {
                    type = 'I';
                    number = *(const int32_t*)v;
                } else if (value->type == probe->atomFloat) {
                    type = 'F';
                    number = *(const float*)v;
                } else if (value->type == probe->atomDouble) {
                    type = 'D';
                    number = *(const double*)v;
                }
                m->keys[m->count] = property->key;
                m->types[m->count] = type;
                m->values[m->count] = number;
                ++m->count;
            }
        }
    }
    probe->clock += samples;
}

/* Written at deactivate and at cleanup, whichever a host reaches. */
static void writeLog(Probe* probe) {
    const char* path = getenv("POSITION_PROBE_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    for (size_t i = 0; log != NULL && i < probe->count; ++i) {
        const Message* m = &probe->messages[i];
        fprintf(log, "%llu %u", (unsigned long long)m->sample, m->cycle);
        for (uint32_t p = 0; p < m->count && m->types[p] == 'M'; ++p) {
            fprintf(log, p == 0 ? " midi=%02x" : ",%02x", (unsigned)m->values[p]);
        }
        for (uint32_t p = 0; p < m->count && m->types[p] != 'M'; ++p) {
            const char* name = "?";
            for (size_t n = 0; n < probe->nameCount; ++n) {
                if (probe->nameUrids[n] == m->keys[p]) {
                    name = probe->names[n];
                }
            }
            fprintf(log, " %s=%c%.17g", name, m->types[p], m->values[p]);
        }
        fputc('\n', log);
    }
    if (log != NULL) {
        fclose(log);
    }
    probe->count = 0;
    const char* samplesPath = getenv("OUTPUT_PROBE_LOG");
    FILE* samples = probe->samples != NULL && samplesPath != NULL ? fopen(samplesPath, "ab") : NULL;
    if (samples != NULL) {
        fwrite(probe->samples, sizeof(float) * channels, probe->sampleCount, samples);
        fclose(samples);
    }
    probe->sampleCount = 0;
}

static void deactivate(LV2_Handle instance) {
    writeLog(instance);
}

static void cleanup(LV2_Handle instance) {
    Probe* probe = instance;
    writeLog(probe);
    free(probe->samples);
    free(probe->messages);
    free(probe);
}

/* Index 1 is the same probe under the URI of its description with the atom input only; index 2
 * the output probe. */
static const LV2_Descriptor descriptors[] = {
    {"urn:patchloom:tactorium2:position-probe", instantiate, connectPort, activate, run, deactivate,
     cleanup, NULL},
    {"urn:patchloom:tactorium2:midi-probe", instantiate, connectPort, activate, run, deactivate,
     cleanup, NULL},
    {OUTPUT_PROBE_URI, instantiate, connectOutputProbePort, activate, run, deactivate, cleanup,
     NULL},
};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : NULL;
}
