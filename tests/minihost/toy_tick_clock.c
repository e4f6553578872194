/* A toy clock for minihost's own tests: a tick at every edge of "Pulse Out", the next one half
 * a pulse later, and a lock that looks at the host only at the first tick of a call. There it
 * takes the host's whole beat and moves its next tick by the phase error it measures, but it
 * never takes its pulse count from the host, and no interval is shorter than 2 samples. Once
 * settled its pulses lie on the host's grid; at a start, a seek or a tempo change it catches up
 * over several pulses, with pulses too short, too many or too few, and while stopped the tick it
 * scheduled before a tempo change keeps its time. The battery's transport checks must fail it. */
#include "tests/minihost/toy_base.h"

#include "host/time_info.h"

#include <math.h>

#define TOY_PULSE_HIGH 0.5f
#define TOY_BAR_HIGH 0.5f
#define TOY_BEATS_PER_BAR 4
#define TOY_SHORTEST_INTERVAL 2.0f
/* Before the host's first usable answer: half a pulse at 120 bpm, 44.1 kHz, 4 a beat. */
#define TOY_FIRST_HALF_PERIOD 2756.25f

enum { PulsePin, BarPin, TempoPin, RunPin };

typedef struct TickClock {
    ToyBase base;
    float levels[TOY_OUTPUTS];
    int32_t samplesToTick;
    float carry;
    int32_t pulseIndex;
    int32_t beatIndex;
    float halfPeriod;
} TickClock;

static void setLevel(TickClock* toy, int32_t pin, float level, uint32_t time) {
    if (level != toy->levels[pin]) {
        toy->levels[pin] = level;
        toyAnnounce(&toy->base, pin, time);
    }
}

static const ToyKind toyKind = {"Toy tick clock", "minihost test toy tick clock",
                                "24=24,8=8,4=4,1=1", toyTakeClockDivide};

/* The lock at a tick `at` samples into the host's buffer: the error between the host's beat
 * fraction and the clock's own phase, taken up by the next interval. */
static void lock(TickClock* toy, const TimeInfo* info, double beatsPerSample, int32_t at) {
    const double position = (double)at * beatsPerSample + info->beatPosition;
    if (!(fabs(position) < 2147483647.0)) {
        return;
    }
    toy->beatIndex = (int32_t)position;
    const double phase = (double)toy->pulseIndex + (toy->levels[PulsePin] == 0.0f ? 0.5 : 0.0);
    const double expected =
        (phase - (double)toy->carry * 0.5 / (double)toy->halfPeriod) / (double)toy->base.divide;
    double error = (position - floor(position)) - expected;
    if (error < -0.5) {
        error += 1.0;
    }
    if (error > 0.5) {
        error -= 1.0;
    }
    toy->carry = (float)((double)toy->carry -
                         (double)toy->base.divide * error * (double)toy->halfPeriod * 2.0);
}

/* Asks for the time information; true when the answer was usable. */
static int answer(TickClock* toy, int32_t at, uint32_t time) {
    const TimeInfo* info = (const TimeInfo*)toyAsk(&toy->base, HostRequestGetTimeInfo, 0,
                                                   TIME_INFO_REQUEST_MASK, NULL);
    if (info == NULL || !(info->tempo > 0.0) || !isfinite(info->tempo) ||
        !isfinite(info->beatPosition) || !(toy->base.rate > 0.0f)) {
        return 0;
    }
    const double beatsPerSample = info->tempo / ((double)toy->base.rate * 60.0);
    const double half = 0.5 / (double)(float)((double)toy->base.divide * beatsPerSample);
    if (!(half < 2147483647.0)) {
        return 0;
    }
    toy->halfPeriod = (float)half;
    const int running = (info->flags & TIME_INFO_TRANSPORT_RUNNING) != 0;
    if (running) {
        lock(toy, info, beatsPerSample, at);
    }
    setLevel(toy, TempoPin, (float)info->tempo * 0.1f, time);
    setLevel(toy, RunPin, running ? 1.0f : 0.0f, time);
    return 1;
}

static void tick(TickClock* toy, uint32_t time) {
    float bar = 0.0f;
    float pulse = 0.0f;
    if (toy->levels[PulsePin] == 0.0f) {
        toy->pulseIndex = (toy->pulseIndex + 1) % toy->base.divide;
        if (toy->pulseIndex == 0) {
            toy->beatIndex = (toy->beatIndex + 1) % TOY_BEATS_PER_BAR;
            bar = toy->beatIndex == 0 ? TOY_BAR_HIGH : 0.0f;
        }
        pulse = TOY_PULSE_HIGH;
    }
    setLevel(toy, PulsePin, pulse, time);
    setLevel(toy, BarPin, bar, time);
}

static void TCT_CDECL toyProcess(HostRecord* record, int32_t offset, uint32_t count) {
    TickClock* toy = (TickClock*)record->module;
    uint32_t done = 0;
    int answered = 0;
    for (;;) {
        const uint32_t chunk = (uint32_t)toy->samplesToTick < count - done
                                   ? (uint32_t)toy->samplesToTick
                                   : count - done;
        for (int32_t pin = 0; pin < TOY_OUTPUTS; ++pin) {
            for (uint32_t i = 0; i < chunk; ++i) {
                toy->base.buffers[pin][offset + (int32_t)(done + i)] = toy->levels[pin];
            }
        }
        done += chunk;
        toy->samplesToTick -= (int32_t)chunk;
        if (done == count) {
            break;
        }
        const uint32_t time = toy->base.clock + done;
        tick(toy, time);
        if (!answered) {
            answered = answer(toy, offset + (int32_t)done, time);
        }
        float next = toy->halfPeriod + toy->carry;
        if (next < TOY_SHORTEST_INTERVAL) {
            next = TOY_SHORTEST_INTERVAL;
        }
        toy->samplesToTick = (int32_t)ceilf(next);
        toy->carry = next - (float)toy->samplesToTick;
    }
    toy->base.clock += count;
}

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    TickClock* toy = (TickClock*)toyCreate(sizeof(TickClock), callback, &toyKind, toyProcess);
    if (toy == NULL) {
        return NULL;
    }
    toy->pulseIndex = -1;
    toy->beatIndex = -1;
    toy->halfPeriod = TOY_FIRST_HALF_PERIOD;
    return &toy->base.record;
}
