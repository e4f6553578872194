// The --events file: one CSV row for every level change the module announced and for every
// time-information request it made, in sample order; rows at one sample keep the order in
// which they happened.
//
//   sample,kind,pin,name,level,beat,tempo,running
//   0,level,0,Pulse Out,0.5,,,
//   0,time,,,,0,120,1
//
// A `level` row gives the sample of the change, the pin and its name, and the new level as
// read from the pin's buffer at that sample. A `time` row gives the sample at index 0 of the
// buffers of the call that asked, and the answer: beat position there, tempo, and whether the
// transport runs; an unanswered request has empty fields. Since a block split by a transport
// change is several calls that all ask for index 0, a block's time rows come before the level
// changes after its first sample. Numbers are in their shortest exact
// form, so the file is the same, byte for byte, from every build.
#pragma once

#include "host/time_info.h"
#include "tools/minihost/output/output_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tactorium::minihost {

class EventsFile {
  public:
    // `standardOutput` is where the name `-` writes; `force` replaces a read-only file.
    EventsFile(const std::string& path, std::ostream& standardOutput, bool force);
    bool open(std::string& error);

    void level(std::uint64_t sample, std::int32_t pin, const std::string& name, float level);
    void timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer);
    // Writes the rows of the block just rendered, in sample order.
    void endBlock();
    // Closes the file; the caller commits it once every output of the run is complete.
    bool finish(std::string& error);
    OutputFile& getFile() { return file; }
    const OutputFile& getFile() const { return file; }

  private:
    OutputFile file;
    std::vector<std::pair<std::uint64_t, std::string>> block;
    std::string text;
};

} // namespace tactorium::minihost
