// The binary's one export: the LV2 descriptors of the bundle's two plug-ins. Every entry is a
// thin trampoline to ClockPlugin; nothing here throws. Those that compute run in the module's
// floating-point environment and give the host back its own; connecting a port, deactivating
// and the extension query compute nothing.
#include "adapters/lv2/clock_plugin.h"
#include "adapters/lv2/plugin_layout.h"
#include "framework/fp_environment.h"

#include <lv2/core/lv2.h>

#include <cstring>

namespace {

using tactorium::lv2::ClockPlugin;

ClockPlugin& pluginOf(LV2_Handle instance) {
    return *static_cast<ClockPlugin*>(instance);
}

tactorium::lv2::OutputKind outputsOf(const LV2_Descriptor& descriptor) {
    for (const tactorium::lv2::PluginKind& kind : tactorium::lv2::pluginKinds) {
        if (std::strcmp(kind.uri, descriptor.URI) == 0) {
            return kind.outputs;
        }
    }
    return tactorium::lv2::OutputKind::Cv;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    return ClockPlugin::create(outputsOf(*descriptor), sampleRate, features, host);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    pluginOf(instance).connectPort(port, data);
}

void activate(LV2_Handle instance) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    pluginOf(instance).activate();
}

void run(LV2_Handle instance, uint32_t sampleCount) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    pluginOf(instance).run(sampleCount);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
    FpControl host;
    const tactorium::ModuleFpScope environment(host);
    delete &pluginOf(instance);
}

const void* extensionData(const char*) {
    return nullptr;
}

constexpr LV2_Descriptor descriptorOf(const tactorium::lv2::PluginKind& kind) {
    return {kind.uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
}

const LV2_Descriptor descriptors[] = {
    descriptorOf(tactorium::lv2::pluginKinds[0]),
    descriptorOf(tactorium::lv2::pluginKinds[1]),
};
static_assert(sizeof descriptors / sizeof descriptors[0] == tactorium::lv2::pluginKindCount);

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < tactorium::lv2::pluginKindCount ? &descriptors[index] : nullptr;
}
