// The binary's one export: the LV2 descriptors of the bundle's three plug-ins. Every entry is a
// thin trampoline to ClockPlugin or MidiClockPlugin; nothing here throws. Those that compute
// run in the module's floating-point environment and give the host back its own; connecting a
// port, deactivating and the extension query compute nothing.
#include "adapters/lv2/clock_plugin.h"
#include "adapters/lv2/midi_clock_layout.h"
#include "adapters/lv2/midi_clock_plugin.h"
#include "adapters/lv2/plugin_layout.h"
#include "framework/fp_environment.h"

#include <lv2/core/lv2.h>

#include <cstring>
#include <type_traits>

namespace {

using tactorium::lv2::ClockPlugin;
using tactorium::lv2::MidiClockPlugin;

// The cast holds only if Plugin is the type that instantiate created behind this handle;
// descriptorOf ensures it by filling a descriptor's entries from one Plugin.
template <class Plugin> Plugin& pluginOf(LV2_Handle instance) {
    return *static_cast<Plugin*>(instance);
}

// Matches by the URI's text, not its address, and falls back to Cv when no kind has it.
tactorium::lv2::OutputKind outputsOf(const LV2_Descriptor& descriptor) {
    for (const tactorium::lv2::PluginKind& kind : tactorium::lv2::pluginKinds) {
        if (std::strcmp(kind.uri, descriptor.URI) == 0) {
            return kind.outputs;
        }
    }
    return tactorium::lv2::OutputKind::Cv;
}

template <class Plugin>
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    FpControl host;
    // Must be a named local: it lasts until the result of create has been computed, and only then
    // does the host get its environment back. `host` is passed on so that calls into the host can
    // run under the host's own control words.
    const tactorium::ModuleFpScope environment(host);
    // The two create functions take different arguments, so the branch not chosen must be
    // discarded at compile time.
    if constexpr (std::is_same_v<Plugin, ClockPlugin>) {
        return ClockPlugin::create(outputsOf(*descriptor), sampleRate, features, host);
    } else {
        return Plugin::create(sampleRate, features, host);
    }
}

template <class Plugin> void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    pluginOf<Plugin>(instance).connectPort(port, data);
}

template <class Plugin> void activate(LV2_Handle instance) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    pluginOf<Plugin>(instance).activate();
}

template <class Plugin> void run(LV2_Handle instance, uint32_t sampleCount) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    pluginOf<Plugin>(instance).run(sampleCount);
}

// Needs no Plugin type, since it leaves the instance alone; the MIDI clock resets its state in
// activate instead.
void deactivate(LV2_Handle) {}

template <class Plugin> void cleanup(LV2_Handle instance) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    // Ends the ownership that create released to the host; the handle is dangling afterwards.
    delete &pluginOf<Plugin>(instance);
}

const void* extensionData(const char*) {
    return nullptr;
}

// The initialisers are positional and must keep the member order of LV2_Descriptor.
template <class Plugin> constexpr LV2_Descriptor descriptorOf(const char* uri) {
    return {uri,         instantiate<Plugin>, connectPort<Plugin>, activate<Plugin>,
            run<Plugin>, deactivate,          cleanup<Plugin>,     extensionData};
}

const LV2_Descriptor descriptors[] = {
    descriptorOf<ClockPlugin>(tactorium::lv2::pluginKinds[0].uri),
    descriptorOf<ClockPlugin>(tactorium::lv2::pluginKinds[1].uri),
    descriptorOf<MidiClockPlugin>(tactorium::lv2::midiClockUri),
};
// With three entries this holds only while pluginKindCount is 2, so adding a kind without its
// descriptor fails to compile.
static_assert(sizeof descriptors / sizeof descriptors[0] == tactorium::lv2::midiClockIndex + 1);

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Indices 0 to 2 give a descriptor; null from 3 on tells the host that the list has ended.
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : nullptr;
}
