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
    /* The last "Pulse Divide" event queued, taken at its sample (or at once, when the host's
     * clock has passed it). */
    int hasDivide;
    int32_t divideValue;
    uint32_t divideTime;
    int holdingLow;  /* no pulse begins before the new divide's next grid point */
    double lowUntil; /* that point, in pulses of the new divide */
} ToyClock;

#if defined(TOY_SILENT_AFTER_DIVIDE)
static void takeDivideFallingSilent(ToyBase* base, int32_t value, uint32_t time) {
    ToyClock* toy = (ToyClock*)base;
    const int16_t before = base->divide;
    toyTakeClockDivide(base, value, time);
    if (base->divide != before) {
        toy->silentUntil = toy->lastBeat + TOY_SILENT_BEATS;
    }
}
#define TOY_TAKE_DIVIDE takeDivideFallingSilent
#else
#define TOY_TAKE_DIVIDE toyTakeClockDivide
#endif

static void queueDivide(ToyBase* base, int32_t value, uint32_t time) {
    ToyClock* toy = (ToyClock*)base;
    toy->hasDivide = 1;
    toy->divideValue = value;
    toy->divideTime = time;
}

static const ToyKind toyKind = {"Toy clock", "minihost test toy clock",
                                "8=Eight,4=Four,2=Two,1=One", queueDivide};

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
        const double beat = usable ? info->beatPosition + (double)at * beatsPerSample : 0.0;
        if (toy->hasDivide && (int32_t)(base->clock + i - toy->divideTime) >= 0) {
            toy->hasDivide = 0;
            TOY_TAKE_DIVIDE(base, toy->divideValue, toy->divideTime);
            /* Low at the change, it rises next where the new grid has a pulse: now, if one
             * began within the last sample, or else at the next. */
            const double pulses = beat * base->divide;
            toy->holdingLow = usable && toy->pulseLevel == 0.0f &&
                              pulses - floor(pulses) >= beatsPerSample * base->divide;
            toy->lowUntil = floor(pulses) + 1.0;
        }
        if (usable) {
            const double pulses = beat * base->divide;
            if (toy->holdingLow && pulses >= toy->lowUntil) {
                toy->holdingLow = 0;
            }
            float level = pulses - floor(pulses) < 0.5 && !toy->holdingLow ? TOY_PULSE_HIGH : 0.0f;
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
