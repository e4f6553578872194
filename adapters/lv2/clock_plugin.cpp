#include "adapters/lv2/clock_plugin.h"

#include "adapters/lv2/audio_range.h"
#include "adapters/lv2/position_reader.h"

#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace tactorium::lv2 {

namespace {

// Larger blocks than this from a host's options are taken as a fault, not as a promise.
constexpr std::int64_t largestBlockSize = 1 << 20;

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features) {
        if (std::strcmp((*features)->URI, uri) == 0) {
            return (*features)->data;
        }
    }
    return nullptr;
}

std::int32_t blockSizeFrom(const LV2_Options_Option* options, const Lv2Urids& urids) {
    for (; options != nullptr && options->key != 0; ++options) {
        if (options->key != urids.bufszMaxBlockLength || options->value == nullptr) {
            continue;
        }
        LV2_Atom atom{options->size, options->type};
        double size = 0.0;
        // readNumber wants the atom's body right after its header; copy both together.
        alignas(8) unsigned char packed[sizeof(LV2_Atom) + sizeof(std::int64_t)] = {};
        if (options->size <= sizeof(std::int64_t)) {
            std::memcpy(packed, &atom, sizeof atom);
            std::memcpy(packed + sizeof atom, options->value, options->size);
            if (readNumber(reinterpret_cast<const LV2_Atom*>(packed), urids, size) && size >= 1.0 &&
                size <= static_cast<double>(largestBlockSize)) {
                return static_cast<std::int32_t>(size);
            }
        }
    }
    return fallbackBlockSize;
}

} // namespace

ClockPlugin::ClockPlugin(double sampleRate, std::int32_t blockSize)
    : module(sampleRate, blockSize), transport(sampleRate) {}

ClockPlugin* ClockPlugin::create(OutputKind outputKind, double sampleRate,
                                 const LV2_Feature* const* features, FpControl& host) {
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    // The module keeps its rate as a float: one that is not finite and positive there gives
    // it no tempo to run at.
    const auto moduleRate = static_cast<float>(sampleRate);
    if (map == nullptr || !std::isfinite(sampleRate) || !std::isfinite(moduleRate) ||
        !(moduleRate > 0.0f)) {
        return nullptr;
    }
    Lv2Urids urids;
    if (!urids.map(*map, host)) {
        return nullptr;
    }
    const auto* options =
        static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    const std::int32_t blockSize = blockSizeFrom(options, urids);

    std::unique_ptr<ClockPlugin> plugin(new (std::nothrow) ClockPlugin(sampleRate, blockSize));
    if (plugin == nullptr) {
        return nullptr;
    }
    plugin->urids = urids;
    plugin->outputKind = outputKind;
    if (!plugin->module.start() || !plugin->allocatePorts()) {
        return nullptr;
    }
    plugin->ready = true;
    return plugin.release();
}

bool ClockPlugin::allocatePorts() {
    const std::size_t count = module.getOutputCount();
    outputPorts.reset(new (std::nothrow) std::uint32_t[count]);
    outputs.reset(new (std::nothrow) float*[count]());
    windowBuffers.reset(new (std::nothrow) float*[count]());
    audioDivisors.reset(new (std::nothrow) float[count]);
    sampleOutputs.reset(new (std::nothrow) float*[count]);
    unread.reset(new (std::nothrow) float[count]);
    if (outputPorts == nullptr || outputs == nullptr || windowBuffers == nullptr ||
        audioDivisors == nullptr || sampleOutputs == nullptr || unread == nullptr) {
        return false;
    }
    // Kept from this first start: a later one that fails may leave the pins half read, and the
    // host connects the same ports all the same.
    for (std::size_t i = 0; i < count; ++i) {
        outputPorts[i] = portOfPin(module.outputPin(i));
        audioDivisors[i] = audioScaleOf(module.outputName(i)).divisor;
        sampleOutputs[i] = &unread[i];
    }
    dividePort = portOfPin(module.getDividePin());
    return true;
}

void ClockPlugin::connectPort(std::uint32_t port, void* data) {
    if (port == ControlPort) {
        control = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == getDividePort()) {
        divide = static_cast<const float*>(data);
        divideSettled = false;
    } else {
        for (std::size_t i = 0; i < module.getOutputCount(); ++i) {
            if (port == outputPorts[i]) {
                outputs[i] = static_cast<float*>(data);
                sampleOutputs[i] = outputs[i] != nullptr ? outputs[i] : &unread[i];
            }
        }
    }
}

void ClockPlugin::observe(ClockObserver& told) {
    observer = &told;
}

void ClockPlugin::activate() {
    if (used) {
        ready = module.start();
        used = false;
    }
    transport.reset();
    clock = 0;
    divideKnown = false;
    divideSettled = false;
    transportTold = false;
}

std::int32_t ClockPlugin::divideControl() {
    const DivideChoices& choices = module.getDivideChoices();
    if (divide == nullptr) {
        return choices.getDefaultValue();
    }
    const std::uint32_t bits = controlBitsOf(divide);
    if (!controlRead || bits != controlBits) {
        controlBits = bits;
        controlChoice = choices.nearest(*divide);
        controlRead = true;
    }
    return controlChoice;
}

void ClockPlugin::settleDivide() {
    const std::int32_t chosen = divideControl();
    if (!divideKnown || chosen != divideSent) {
        module.queueDivide(static_cast<std::uint32_t>(clock), chosen);
        divideSent = chosen;
        divideKnown = true;
    }
    // A control's value read now has its choice in the module; the default has no bits to
    // compare.
    divideSettled = divide != nullptr;
}

bool ClockPlugin::inSequence(const LV2_Atom_Event* event) const {
    // An event whose header or body reaches past the sequence ends it: its body would be read
    // from memory the host never gave, and the next event lies past the end anyway.
    if (event == nullptr || lv2_atom_sequence_is_end(&control->body, control->atom.size, event)) {
        return false;
    }
    const auto* end = reinterpret_cast<const std::uint8_t*>(&control->body) + control->atom.size;
    const auto* body = reinterpret_cast<const std::uint8_t*>(event + 1);
    return body <= end && event->body.size <= static_cast<std::size_t>(end - body);
}

void ClockPlugin::run(std::uint32_t sampleCount) {
    // A run of no samples changes nothing: a divide queued there would wait, and a host
    // that ran so often enough would make the module's event pool grow.
    if (sampleCount == 0) {
        return;
    }
    // Settled only while the module is up and has run since it was brought up.
    if (!divideSettled || controlBitsOf(divide) != controlBits) {
        if (!ready) {
            silence(sampleCount);
            return;
        }
        used = true;
        settleDivide();
    }
    // Most cycles are one window: a host's block at most the length it announced.
    if (sampleCount <= static_cast<std::uint32_t>(module.getBlockSize())) {
        module.beginWindow(clock, sampleCount);
        std::uint32_t done = 0;
        if (control != nullptr && control->atom.size > sizeof(LV2_Atom_Sequence_Body)) {
            const LV2_Atom_Event* event = lv2_atom_sequence_begin(&control->body);
            done = hearWindow(0, sampleCount, event);
        }
        processPart(done, sampleCount);
        if (observer != nullptr) {
            observeWindow(0, sampleCount);
        } else if (outputKind == OutputKind::Cv) {
            module.endWindow(outputs.get(), sampleOutputs.get());
        } else {
            finishWindow(0, sampleCount);
        }
    } else {
        runWindows(sampleCount);
    }
    clock += sampleCount;
}

void ClockPlugin::silence(std::uint32_t sampleCount) {
    for (std::size_t i = 0; i < module.getOutputCount(); ++i) {
        if (outputs[i] != nullptr) {
            std::fill_n(outputs[i], sampleCount, 0.0f);
        }
    }
}

void ClockPlugin::runWindows(std::uint32_t sampleCount) {
    const LV2_Atom_Event* event = nullptr;
    if (control != nullptr) {
        event = lv2_atom_sequence_begin(&control->body);
    }
    const auto block = static_cast<std::uint32_t>(module.getBlockSize());
    for (std::uint32_t window = 0; window < sampleCount; window += block) {
        const std::uint32_t length = std::min(block, sampleCount - window);
        module.beginWindow(clock + window, length);
        const std::uint32_t done = hearWindow(window, length, event);
        processPart(done, length);
        finishWindow(window, length);
    }
}

std::uint32_t ClockPlugin::hearWindow(std::uint32_t window, std::uint32_t length,
                                      const LV2_Atom_Event*& event) {
    const auto end = static_cast<std::int64_t>(window + length);
    std::uint32_t done = 0;
    for (; inSequence(event) && event->time.frames < end; event = lv2_atom_sequence_next(event)) {
        PositionFields fields;
        if (!readPosition(event->body, urids, fields)) {
            continue;
        }
        const std::int64_t frame = event->time.frames - static_cast<std::int64_t>(window);
        const auto at = static_cast<std::uint32_t>(
            std::max<std::int64_t>(frame, static_cast<std::int64_t>(done)));
        const std::uint64_t sample = clock + window + at;
        const bool first = window + at == 0;
        if (observer == nullptr) {
            hearAt(sample, fields, first, at, done);
            continue;
        }
        // A steady host's message changes nothing: the observer has nothing to hear of it and
        // needs no answer from before it.
        if (transport.heardSteadily(sample, fields)) {
            continue;
        }
        const TimeInfo before = transport.answerAt(sample, 0);
        if (hearAt(sample, fields, first, at, done)) {
            observer->transportChanged(sample, before, transport.answerAt(sample, 0));
            transportTold = true;
        }
    }
    return done;
}

bool ClockPlugin::hearAt(std::uint64_t sample, const PositionFields& fields, bool first,
                         std::uint32_t at, std::uint32_t& done) {
    if (at == done) {
        return transport.hear(sample, fields, first);
    }
    // The samples before a change still hear the transport as it was: the message is heard by
    // a copy, which a host's usual message at the cycle's first frame, with no samples before
    // it, does without.
    TransportFollower heard = transport;
    const bool changed = heard.hear(sample, fields, first);
    if (changed) {
        processPart(done, at);
        done = at;
    }
    transport = heard;
    return changed;
}

void ClockPlugin::finishWindow(std::uint32_t window, std::uint32_t length) {
    if (observer != nullptr) {
        observeWindow(window, length);
        return;
    }
    // The first window, which is the whole cycle for a host that keeps to the block
    // length, writes at the ports' own addresses.
    const std::size_t outputCount = module.getOutputCount();
    float* const* out = outputs.get();
    if (window > 0) {
        for (std::size_t i = 0; i < outputCount; ++i) {
            windowBuffers[i] = outputs[i] != nullptr ? outputs[i] + window : nullptr;
        }
        out = windowBuffers.get();
    }
    module.endWindow(out);
    if (outputKind == OutputKind::Audio) {
        intoAudioRange(out, audioDivisors.get(), outputCount, length);
    }
}

} // namespace tactorium::lv2
