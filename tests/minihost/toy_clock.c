/* A toy clock for minihost's own tests: "Pulse Out" is computed sample by sample from the
 * host's beat position, so its rising edges lie on the host's pulse grid, up to a sample late.
 * Built with TOY_CLOCK_SOUND that is all it does; built with TOY_SILENT_AFTER_DIVIDE it goes
 * silent for eight beats after every change of "Pulse Divide", as a clock that loses its phase
 * at a new divide would. Its choices are labelled in words, so a host that took a label for the
 * value would find none. */
#include "tests/minihost/toy_base.h"

#include "host/time_info.h"

#include <math.h>

#define TOY_PULSE_HIGH 0.5f
#define TOY_SILENT_BEATS 8.0

typedef struct ToyClock {
    ToyBase base;
    float pulseLevel;
    double lastBeat;    /* the host's beat at the end of the last block */
    double silentUntil; /* no pulses before this beat */
} ToyClock;

#if defined(TOY_SILENT_AFTER_DIVIDE)
static void takeDivideFallingSilent(ToyBase* base, int32_t value) {
    ToyClock* toy = (ToyClock*)base;
    const int16_t before = base->divide;
    toyTakeClockDivide(base, value);
    if (base->divide != before) {
        toy->silentUntil = toy->lastBeat + TOY_SILENT_BEATS;
    }
}
#define TOY_TAKE_DIVIDE takeDivideFallingSilent
#else
#define TOY_TAKE_DIVIDE toyTakeClockDivide
#endif

static const ToyKind toyKind = {"Toy clock", "minihost test toy clock",
                                "8=Eight,4=Four,2=Two,1=One", TOY_TAKE_DIVIDE};

static void TCT_CDECL toyProcess(HostRecord* record, int32_t offset, uint32_t count) {
    ToyClock* toy = (ToyClock*)record->module;
    ToyBase* base = &toy->base;
    const TimeInfo* info = count > 0 ? (const TimeInfo*)toyAsk(base, HostRequestGetTimeInfo, 0,
                                                               TIME_INFO_REQUEST_MASK, NULL)
                                     : NULL;
    const int usable = info != NULL && isfinite(info->tempo) && info->tempo > 0.0 &&
                       isfinite(info->beatPosition) && base->rate > 0.0f;
    const double beatsPerSample = usable ? info->tempo / (60.0 * base->rate) : 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = offset + (int32_t)i;
        if (usable) {
            const double beat = info->beatPosition + (double)at * beatsPerSample;
            const double pulses = beat * base->divide;
            float level = pulses - floor(pulses) < 0.5 ? TOY_PULSE_HIGH : 0.0f;
            if (beat < toy->silentUntil) {
                level = 0.0f;
            }
            if (level != toy->pulseLevel) {
                toyAnnounce(base, 0, base->clock + i);
                toy->pulseLevel = level;
            }
            toy->lastBeat = beat;
        }
        base->buffers[0][at] = toy->pulseLevel;
        for (int32_t pin = 1; pin < TOY_OUTPUTS; ++pin) {
            base->buffers[pin][at] = 0.0f;
        }
    }
    base->clock += count;
}

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    ToyBase* toy = toyCreate(sizeof(ToyClock), callback, &toyKind, toyProcess);
    return toy != NULL ? &toy->record : NULL;
}
