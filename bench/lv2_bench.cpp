// A small LV2 host on lilv, as jalv is, running one plug-in at 48 kHz over a transport that
// rolls at 120 bpm from sample 0. It gives urid:map and the options' bufsz:maxBlockLength (the
// block length), leaves every control input at its default, and tells the transport as Ardour
// does: a time:Position at the first frame of a cycle, with frame, speed, bar, barBeat rounded to
// 1/1920 of a beat, beatUnit, beatsPerBar and beatsPerMinute. Every run starts with one such
// cycle, which is not measured.
//
//   lv2_bench count PLUGIN BLOCK CYCLES every|first
//       CYCLES cycles of BLOCK samples through `measuredRun`, which bench/run's callgrind counts
//       inside; `every` cycle with a message, or only the `first`. Prints the samples run, the
//       messages sent while measuring and the allocations made in the plug-ins' run().
//   lv2_bench time [SETS]
//       Times of every plug-in in turn, round after round in this process, as Markdown: per
//       call of one sample, per message and per sample in cycles of 256, each the median of
//       SETS sets (3 by default) of median rounds.
//
// PLUGIN is the plug-in's URI. The bundles are loaded from the build's folder and from where the
// LV2 book's metronome example (lv2-examples) was found at configuration.
#include "measure/counting_allocator.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tactorium::bench {
namespace {

using measure::AllocationCounter;

constexpr double sampleRate = 48000.0;
constexpr double tempo = 120.0;
constexpr double beatsPerBar = 4.0;
// Ardour rounds the bar's beat to this grid.
constexpr double beatGrid = 1920.0;
// Room for a position object and a MIDI output's events.
constexpr std::size_t sequenceBytes = 1 << 16;

const char* const pluginUris[] = {
    "urn:patchloom:tactorium2:cv",
    "urn:patchloom:tactorium2:midi-clock",
    "http://lv2plug.in/plugins/eg-metro",
};
const char* const pluginNames[] = {"Tactorium2 (CV)", "Tactorium2 MIDI clock",
                                   "the LV2 book's metronome"};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "lv2_bench: %s\n", what);
    std::exit(1);
}

class UridMap {
  public:
    LV2_URID_Map* feature() { return &map; }
    LV2_URID urid(const char* uri) { return mapUri(this, uri); }

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end()) {
            return static_cast<LV2_URID>(found - uris.begin() + 1);
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    std::vector<std::string> uris;
    LV2_URID_Map map{this, &UridMap::mapUri};
};

// The world with the two bundles, made once.
class World {
  public:
    World() : world(lilv_world_new()) {
        for (const char* bundle : {TACTORIUM_LV2_BUNDLE, TACTORIUM_LV2_METRONOME_BUNDLE}) {
            LilvNode* node = lilv_new_file_uri(world, nullptr, bundle);
            lilv_world_load_bundle(world, node);
            lilv_node_free(node);
        }
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() { lilv_world_free(world); }

    const LilvPlugin* plugin(const char* uri) const {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        if (found == nullptr) {
            fail("no such plug-in in the bundles");
        }
        return found;
    }
    bool portIs(const LilvPlugin* plugin, const LilvPort* port, const char* kind) const {
        LilvNode* node = lilv_new_uri(world, kind);
        const bool is = lilv_port_is_a(plugin, port, node);
        lilv_node_free(node);
        return is;
    }

  private:
    LilvWorld* world;
};

// Outside the plug-in's own code, so that callgrind, collecting inside it, counts the run alone.
[[gnu::noinline]] void measuredRun(LilvInstance* instance, std::uint32_t samples) {
    lilv_instance_run(instance, samples);
}

// One instance with every port connected, and the transport it is told.
class Session {
  public:
    Session(const World& world, const char* uri, std::uint32_t block)
        : block(block), plugin(world.plugin(uri)) {
        const LV2_URID maxBlock = map.urid(LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID atomInt = map.urid(LV2_ATOM__Int);
        const auto length = static_cast<std::int32_t>(block);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, maxBlock, sizeof length, atomInt, &blockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        blockLength = length;
        const LV2_Feature mapFeature{LV2_URID__map, map.feature()};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
        const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        if (instance == nullptr) {
            fail("the plug-in did not instantiate");
        }
        lv2_atom_forge_init(&forge, map.feature());
        position = map.urid(LV2_TIME__Position);
        connect(world);
        lilv_instance_activate(instance);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    // One cycle, with a position at its first frame or none, the outputs given back empty.
    void prepare(bool message) {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(control.data()),
                                  sequenceBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (message) {
            forgePosition();
        }
        lv2_atom_forge_pop(&forge, &sequence);
        for (std::vector<std::uint64_t>& output : atomOutputs) {
            auto* atom = reinterpret_cast<LV2_Atom*>(output.data());
            atom->size = sequenceBytes - sizeof(LV2_Atom);
            atom->type = forge.Chunk;
        }
    }
    void run() {
        measuredRun(instance, block);
        frame += block;
    }
    // A run outside the measured function, for a start that is not counted.
    void runUnmeasured() {
        lilv_instance_run(instance, block);
        frame += block;
    }

  private:
    void connect(const World& world) {
        const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
        defaults.assign(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        control.assign(sequenceBytes / sizeof(std::uint64_t), 0);
        atomOutputs.reserve(ports);
        floatOutputs.reserve(ports);
        for (std::uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool input = world.portIs(plugin, port, LV2_CORE__InputPort);
            void* data = nullptr;
            if (world.portIs(plugin, port, LV2_CORE__ControlPort)) {
                if (std::isnan(defaults[i])) {
                    defaults[i] = 0.0f;
                }
                data = &defaults[i];
            } else if (world.portIs(plugin, port, LV2_ATOM__AtomPort)) {
                if (input) {
                    data = control.data();
                } else {
                    atomOutputs.emplace_back(sequenceBytes / sizeof(std::uint64_t), 0);
                    data = atomOutputs.back().data();
                }
            } else {
                floatOutputs.emplace_back(block, 0.0f);
                data = floatOutputs.back().data();
            }
            lilv_instance_connect_port(instance, i, data);
        }
    }

    void forgePosition() {
        const double beat = static_cast<double>(frame) * tempo / (60.0 * sampleRate);
        const double bar = std::floor(beat / beatsPerBar);
        const double barBeat = std::round((beat - bar * beatsPerBar) * beatGrid) / beatGrid;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, position);
        auto key = [&](const char* uri) { lv2_atom_forge_key(&forge, map.urid(uri)); };
        key(LV2_TIME__frame);
        lv2_atom_forge_long(&forge, static_cast<std::int64_t>(frame));
        key(LV2_TIME__speed);
        lv2_atom_forge_float(&forge, 1.0f);
        key(LV2_TIME__bar);
        lv2_atom_forge_long(&forge, static_cast<std::int64_t>(bar));
        key(LV2_TIME__barBeat);
        lv2_atom_forge_float(&forge, static_cast<float>(barBeat));
        key(LV2_TIME__beatUnit);
        lv2_atom_forge_int(&forge, 4);
        key(LV2_TIME__beatsPerBar);
        lv2_atom_forge_float(&forge, static_cast<float>(beatsPerBar));
        key(LV2_TIME__beatsPerMinute);
        lv2_atom_forge_float(&forge, static_cast<float>(tempo));
        lv2_atom_forge_pop(&forge, &object);
    }

    std::uint32_t block;
    const LilvPlugin* plugin;
    UridMap map;
    std::int32_t blockLength = 0;
    LV2_Options_Option options[2] = {};
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge = {};
    LV2_URID position = 0;
    std::vector<float> defaults;
    std::vector<std::uint64_t> control;
    std::vector<std::vector<std::uint64_t>> atomOutputs;
    std::vector<std::vector<float>> floatOutputs;
    std::uint64_t frame = 0;
};

int count(const char* uri, std::uint32_t block, std::uint64_t cycles, bool everyCycle) {
    const World world;
    Session session(world, uri, block);
    session.prepare(true);
    session.runUnmeasured();
    std::size_t allocations = 0;
    for (std::uint64_t i = 0; i < cycles; ++i) {
        session.prepare(everyCycle);
        AllocationCounter::reset();
        session.run();
        allocations += AllocationCounter::count();
    }
    std::printf("%llu %llu %zu\n", static_cast<unsigned long long>(cycles * block),
                static_cast<unsigned long long>(everyCycle ? cycles : 0), allocations);
    return 0;
}

// What one round of a case costs, in nanoseconds per unit.
struct Case {
    std::uint32_t block;
    bool everyCycle;
};

double secondsOf(Session& session, const Case& timed, std::uint64_t cycles) {
    double total = 0.0;
    for (std::uint64_t i = 0; i < cycles; ++i) {
        session.prepare(timed.everyCycle);
        const auto start = std::chrono::steady_clock::now();
        session.run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int time(int sets) {
    const World world;
    constexpr std::size_t plugins = sizeof pluginUris / sizeof pluginUris[0];
    constexpr int rounds = 21;
    constexpr std::uint64_t callCycles = 4096;
    constexpr std::uint64_t blockCycles = 256;
    // Per call of one sample; per message and per sample in cycles of 256.
    std::vector<double> perCall[plugins], perMessage[plugins], perSample[plugins];
    for (int set = 0; set < sets; ++set) {
        std::vector<double> calls[plugins], messages[plugins], samples[plugins];
        std::vector<std::unique_ptr<Session>> single, blocks;
        for (const char* uri : pluginUris) {
            single.push_back(std::make_unique<Session>(world, uri, 1));
            blocks.push_back(std::make_unique<Session>(world, uri, 256));
        }
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t p = 0; p < plugins; ++p) {
                calls[p].push_back(secondsOf(*single[p], {1, false}, callCycles) / callCycles);
                const double quiet = secondsOf(*blocks[p], {256, false}, blockCycles);
                const double told = secondsOf(*blocks[p], {256, true}, blockCycles);
                samples[p].push_back(quiet / (blockCycles * 256));
                messages[p].push_back((told - quiet) / blockCycles);
            }
        }
        for (std::size_t p = 0; p < plugins; ++p) {
            perCall[p].push_back(median(calls[p]));
            perMessage[p].push_back(median(messages[p]));
            perSample[p].push_back(median(samples[p]));
        }
    }
    std::printf("| Plug-in | ns per call of 1 sample | ns per message | ns per sample, cycles of "
                "256 |\n|---|---|---|---|\n");
    for (std::size_t p = 0; p < plugins; ++p) {
        std::printf("| %s | %.1f | %.1f | %.3f |\n", pluginNames[p], 1e9 * median(perCall[p]),
                    1e9 * median(perMessage[p]), 1e9 * median(perSample[p]));
    }
    return 0;
}

} // namespace
} // namespace tactorium::bench

int main(int argc, char** argv) {
    using namespace tactorium::bench;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "count" && argc == 6) {
        const long block = std::atol(argv[3]);
        const long long cycles = std::atoll(argv[4]);
        const std::string which = argv[5];
        if (block < 1 || cycles < 1 || (which != "every" && which != "first")) {
            fail("count PLUGIN BLOCK CYCLES every|first");
        }
        return count(argv[2], static_cast<std::uint32_t>(block), static_cast<std::uint64_t>(cycles),
                     which == "every");
    }
    if (command == "time" && argc <= 3) {
        const int sets = argc == 3 ? std::atoi(argv[2]) : 3;
        return time(sets < 1 ? 1 : sets);
    }
    fail("usage: lv2_bench count PLUGIN BLOCK CYCLES every|first | lv2_bench time [SETS]");
}
