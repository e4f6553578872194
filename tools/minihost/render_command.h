// `minihost render`: opens an instance, delivers the settings as a host would, runs a
// simulated transport, and writes what the module produced.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace minihost {

struct RenderOptions {
    std::string plugin;
    double rate = 44100.0;
    std::int32_t block = 512;
    double tempo = 120.0;
    std::int32_t divide = 4;
    double startBeat = 0.0;
    std::int32_t bars = 8;
    std::optional<double> seconds;
    bool stopped = false;
    std::vector<std::string> at;
    std::string script;
    std::string wav;
    std::string events;
    std::string plot;
    std::int32_t plotBars = 2;
    bool json = false;
    bool quiet = false;    // errors only: no summary, warnings or progress
    bool progress = false; // progress on standard error, which is a terminal
};

// Limits of the settings; anything outside is refused with a one-line reason.
constexpr double minRate = 1000.0;
constexpr double maxRate = 768000.0;
constexpr std::int32_t maxBlock = 65536;
constexpr std::int32_t maxBars = 100000;
constexpr double maxSeconds = 86400.0;

// Exit status 0 on success; otherwise a one-line reason on `err`. Warnings go to `err` too.
// An output named `-` is written to `out`, and the summary then goes to `err`.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

} // namespace minihost
