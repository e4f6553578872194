// `minihost render`: opens an instance, delivers the settings as a host would, runs a
// simulated transport, and writes what the module produced.
#pragma once

#include "tools/minihost/cli/command.h"
#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/render/render_settings.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tactorium::minihost {

// The command line of a render: the settings, where the changes come from, and how the
// command reports.
struct RenderOptions {
    std::string plugin;
    RenderSettings settings;
    std::vector<std::string> at;
    std::string script;
    bool json = false;
    double timeout = 0.0;  // seconds a block may take in the child; 0 for no limit
    bool quiet = false;    // errors only: no summary, warnings or progress
    bool progress = false; // progress on standard error, which is a terminal
};

// The command with its options, read into RenderOptions; it runs runRender.
class RenderCommand final : public Command {
  public:
    explicit RenderCommand(CLI::App& line);
    int run(Isolation isolation, std::ostream& out, std::ostream& err) override;

  private:
    RenderOptions render;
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

// Said when the child that ran the render crashed, ended itself or hung: one line on `err`,
// its temporary files already removed. The answer is the status.
int reportRenderCrash(const RenderOptions& options, const ChildCrash& crash, std::ostream& err);

} // namespace tactorium::minihost
