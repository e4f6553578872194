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

// The module's four outputs in its pin order, then its divide, then the control input.
enum PortIndex : std::uint32_t {
    FirstOutputPort = 0,
    DividePort = 4,
    ControlPort = 5,
    PortCount = 6,
};

// The block size the module is given when the host does not say its largest block; run()
// calls longer than the block size are cut into pieces of it.
inline constexpr std::int32_t fallbackBlockSize = 4096;

// The name of the binary inside the bundle, and of the bundle's folder.
inline constexpr const char binaryName[] = "Tactorium2.so";

} // namespace tactorium::lv2
