// The two plug-ins of the bundle and their ports, shared by the binary and the writer of its
// description so that the two cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

enum class OutputKind { Cv, Audio };

struct PluginKind {
    const char* uri;
    const char* name;
    OutputKind outputs;
};

// Descriptor index 0 and 1 of the binary.
inline constexpr PluginKind pluginKinds[] = {
    {"urn:patchloom:tactorium2:cv", "Tactorium2", OutputKind::Cv},
    {"urn:patchloom:tactorium2:audio", "Tactorium2 (audio outputs)", OutputKind::Audio},
};
inline constexpr std::size_t pluginKindCount = sizeof pluginKinds / sizeof pluginKinds[0];

// The ports: each of the module's pins at its pin's index, and the control input at 5, the
// index it has had since the module had five pins; a pin from index 5 on comes after it, one
// index further. Hosts and saved sessions know a port by its index, and as the module's new
// pins come after its old ones, every port keeps its index.
enum PortIndex : std::uint32_t {
    ControlPort = 5,
};

constexpr std::uint32_t portOfPin(std::int32_t pin) {
    const auto index = static_cast<std::uint32_t>(pin);
    return index < ControlPort ? index : index + 1;
}

// The block size the module is given when the host does not say its largest block; run()
// calls longer than the block size are cut into pieces of it.
inline constexpr std::int32_t fallbackBlockSize = 4096;

// The name of the binary inside the bundle, and of the bundle's folder.
inline constexpr const char binaryName[] = "Tactorium2.so";

} // namespace tactorium::lv2
