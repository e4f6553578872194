// The --events file: one CSV row for every level change the module announced and for every
// time-information request it made, in the order they happened.
//
//   sample,kind,pin,name,level,beat,tempo,running
//   0,level,0,Pulse Out,0.5,,,
//   0,time,,,,0,120,1
//
// A `level` row gives the sample of the change, the pin and its name, and the new level as
// read from the pin's buffer at that sample. A `time` row gives the sample at index 0 of the
// buffers of the call that asked, and the answer: beat position there, tempo, and whether the
// transport runs; an unanswered request has empty fields. Numbers are in their shortest exact
// form, so the file is the same, byte for byte, from every build.
#pragma once

#include "host/time_info.h"
#include "tools/minihost/replaced_file.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace minihost {

class EventsFile {
  public:
    explicit EventsFile(const std::string& path);
    bool opened() const { return stream_.is_open(); }

    void level(std::uint64_t sample, std::int32_t pin, const std::string& name, float level);
    void timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer);
    // Closes the file; the caller commits it once every output of the run is complete.
    bool finish(std::string& error);
    ReplacedFile& file() { return file_; }

  private:
    ReplacedFile file_;
    std::ofstream stream_;
};

} // namespace minihost
