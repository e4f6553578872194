/*
 * Runs a plug-in from the built binary through three steps that must go in order: prepare()
 * connects the buffers and the forged control sequence, runPrepared() calls the plug-in, and
 * collect() appends the buffers to `recorded`. run() does all three, and runWithControl() swaps in
 * a caller's sequence before the second. Each prepare() overwrites the buffers, the control
 * sequence and the sample count of the cycle before. The constructor may stop early and leave no
 * instance, so instantiated() has to be checked before a run.
 */
#include "tests/lv2/lv2_rig.h"

#include "adapters/lv2/module_host.h"
#include "adapters/lv2/plugin_layout.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <dlfcn.h>

#include <cmath>

namespace tactorium::testing {

// Bars are fixed at 4 beats. floor() keeps the beat within the bar from going negative before beat
// 0: 9.5 gives bar 2, beat 1.5, and -1.5 gives bar -1, beat 2.5.
HostPosition playingAt(std::int64_t frame, double beat, double bpm, double speed) {
    HostPosition p;
    p.frame = frame;
    p.bar = std::floor(beat / 4.0);
    p.barBeat = beat - *p.bar * 4.0;
    p.beatsPerBar = 4.0;
    p.beatsPerMinute = bpm;
    p.speed = speed;
    return p;
}

Lv2Rig::Lv2Rig(std::uint32_t index, std::optional<std::int32_t> largestBlock, double rate) {
    // This host serves just to learn the port numbers; if it fails to start, the rig has no
    // outputs.
    lv2::ModuleHost pins(rate, 64);
    if (pins.start()) {
        for (std::size_t output = 0; output < pins.getOutputCount(); ++output) {
            outputPorts.push_back(lv2::portOfPin(pins.outputPin(output)));
        }
        dividePort = lv2::portOfPin(pins.getDividePin());
    }
    unconnected.assign(outputCount(), false);
    recorded.resize(outputCount());
    buffers.resize(outputCount());
    library = dlopen(TACTORIUM_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return;
    }
    using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
    auto entry = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
    descriptor = entry != nullptr ? entry(index) : nullptr;
    if (descriptor == nullptr) {
        return;
    }
    LV2_Feature mapFeature{LV2_URID__map, &map};
    maxBlock = largestBlock.value_or(0);
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
         urid(LV2_ATOM__Int), &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    // Without a largest block the second entry is null and already ends the list.
    const LV2_Feature* features[] = {&mapFeature, largestBlock ? &optionsFeature : nullptr,
                                     nullptr};
    handle = descriptor->instantiate(descriptor, rate, "", features);
    control.resize(4096);
}

Lv2Rig::~Lv2Rig() {
    // The instance's code lives in the library, so it is cleaned up before the library is closed.
    if (handle != nullptr) {
        descriptor->cleanup(handle);
    }
    if (library != nullptr) {
        dlclose(library);
    }
}

LV2_URID Lv2Rig::mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<Lv2Rig*>(handle)->urid(uri);
}

LV2_URID Lv2Rig::urid(const char* uri) {
    // Numbers start at 1, since LV2 keeps 0 for no URID. For a known URI the new number is dropped
    // and the old one returned.
    auto [it, added] = urids.try_emplace(uri, static_cast<LV2_URID>(urids.size() + 1));
    return it->second;
}

void Lv2Rig::activate() {
    descriptor->activate(handle);
}

void Lv2Rig::forge(const std::vector<HostPosition>& messages) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(control.data()),
                              control.size() * sizeof(std::uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const HostPosition& m : messages) {
        lv2_atom_forge_frame_time(&forge, m.frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, urid(LV2_TIME__Position));
        auto number = [&](const char* key, const std::optional<double>& value, bool whole) {
            if (!value) {
                return;
            }
            lv2_atom_forge_key(&forge, urid(key));
            // Tested first, so that a bar of NaN or 1e300 sent this way does not reach the cast to
            // an integer, which would be undefined.
            if (m.allDoubles) {
                lv2_atom_forge_double(&forge, *value);
            } else if (whole) {
                lv2_atom_forge_long(&forge, static_cast<std::int64_t>(*value));
            } else if (m.wideTypes) {
                lv2_atom_forge_double(&forge, *value);
            } else {
                lv2_atom_forge_float(&forge, static_cast<float>(*value));
            }
        };
        number(LV2_TIME__bar, m.bar, true);
        number(LV2_TIME__barBeat, m.barBeat, false);
        number(LV2_TIME__beatUnit, m.beatUnit, true);
        if (m.hostFrame) {
            lv2_atom_forge_key(&forge, urid(LV2_TIME__frame));
            lv2_atom_forge_long(&forge, *m.hostFrame);
        }
        if (m.beatsPerBar && m.wideTypes) {
            lv2_atom_forge_key(&forge, urid(LV2_TIME__beatsPerBar));
            lv2_atom_forge_int(&forge, static_cast<std::int32_t>(*m.beatsPerBar));
        } else {
            number(LV2_TIME__beatsPerBar, m.beatsPerBar, false);
        }
        number(LV2_TIME__beatsPerMinute, m.beatsPerMinute, false);
        number(LV2_TIME__speed, m.speed, false);
        // Closes the object; without this the next message would be counted into its size.
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

void* Lv2Rig::forgeControl(const std::vector<HostPosition>& messages) {
    forge(messages);
    return control.data();
}

void Lv2Rig::run(std::uint32_t samples, const std::vector<HostPosition>& messages) {
    prepare(samples, messages);
    runPrepared();
    collect();
}

void Lv2Rig::prepare(std::uint32_t samples, const std::vector<HostPosition>& messages) {
    count = samples;
    for (std::size_t i = 0; i < outputCount(); ++i) {
        // assign() may move the samples, so the ports are connected again in each cycle. An
        // unconnected output keeps its NaN buffer, which collect() records.
        buffers[i].assign(samples, std::nanf(""));
        descriptor->connect_port(handle, outputPorts[i],
                                 unconnected[i] ? nullptr : buffers[i].data());
    }
    descriptor->connect_port(handle, dividePort, &divide);
    forge(messages);
    descriptor->connect_port(handle, lv2::ControlPort, control.data());
}

void Lv2Rig::runWithControl(std::uint32_t samples, const void* sequence) {
    prepare(samples, {});
    // Replaces the empty sequence that prepare() connected; the next prepare() connects the rig's
    // own again.
    descriptor->connect_port(handle, lv2::ControlPort, const_cast<void*>(sequence));
    runPrepared();
    collect();
}

void Lv2Rig::runPrepared() {
    descriptor->run(handle, count);
}

void Lv2Rig::collect() {
    for (std::size_t i = 0; i < outputCount(); ++i) {
        recorded[i].insert(recorded[i].end(), buffers[i].begin(), buffers[i].end());
    }
}

std::vector<std::size_t> Lv2Rig::risingEdges(std::size_t output) const {
    std::vector<std::size_t> edges;
    const std::vector<float>& trace = recorded[output];
    // A rise needs a sample before it, so a high first sample is no edge, and neither is a step
    // from or to NaN, as comparisons with NaN are false.
    for (std::size_t i = 1; i < trace.size(); ++i) {
        if (trace[i] > trace[i - 1]) {
            edges.push_back(i);
        }
    }
    return edges;
}

} // namespace tactorium::testing
