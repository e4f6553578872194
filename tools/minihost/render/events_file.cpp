/*
 * Turns level changes and time requests into CSV text and writes it a block at a time. Each row
 * waits in `block` beside its sample, because the calls may come out of sample order; `endBlock`
 * sorts the rows and writes them in one piece. `open` has to come first, as it puts the header
 * ahead of them.
 */
#include "tools/minihost/render/events_file.h"

#include "tools/minihost/text/number_text.h"

#include <algorithm>

namespace tactorium::minihost {

namespace {

// Pin names are the module's own: quoted if they would break the row.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + "\"";
}

constexpr char header[] = "sample,kind,pin,name,level,beat,tempo,running\n";

} // namespace

EventsFile::EventsFile(const std::string& path, std::ostream& standardOutput, bool force)
    : file(path, &standardOutput, force) {}

bool EventsFile::open(std::string& error) {
    if (!file.open(error)) {
        return false;
    }
    file.write(header, sizeof header - 1);
    return true;
}

void EventsFile::level(std::uint64_t sample, std::int32_t pin, const std::string& name,
                       float level) {
    block.emplace_back(sample, std::to_string(sample) + ",level," + std::to_string(pin) + ',' +
                                   csvField(name) + ',' + formatFloat(level) + ",,,\n");
}

void EventsFile::timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer) {
    // A time row leaves pin, name and level empty; without an answer, two more commas leave the
    // last three fields empty as well.
    std::string row = std::to_string(bufferStart) + ",time,,,,";
    if (answer) {
        const bool running = (answer->flags & TIME_INFO_TRANSPORT_RUNNING) != 0;
        row += formatDouble(answer->beatPosition) + ',' + formatDouble(answer->tempo) + ',' +
               (running ? '1' : '0');
    } else {
        row += ",,";
    }
    block.emplace_back(bufferStart, row + '\n');
}

void EventsFile::endBlock() {
    // Stable, so that rows at one sample keep the order of their calls.
    std::stable_sort(block.begin(), block.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    text.clear();
    for (const auto& row : block) {
        text += row.second;
    }
    block.clear();
    file.write(text.data(), text.size());
}

bool EventsFile::finish(std::string& error) {
    // Rows added since the last block ended are still in memory and must go out before the file
    // closes.
    endBlock();
    return file.finish(error);
}

} // namespace tactorium::minihost
