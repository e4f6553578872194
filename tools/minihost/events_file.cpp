/*
 * Writes the rows as they come to the temporary path of `file_`. Write errors are not looked at
 * row by row; they stay in the stream until finish reports them.
 */
#include "tools/minihost/events_file.h"

#include "tools/minihost/number_text.h"

namespace minihost {

namespace {

// Pin names are the module's own: quoted if they would break the row.
std::string csvField(const std::string& text) {
    // A quote inside a quoted field is doubled, so `Out "A"` becomes `"Out ""A"""`.
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

// `file_` is declared before `stream_`, which needs its temporary path. Binary mode keeps each
// line end a single `\n` on every platform.
EventsFile::EventsFile(const std::string& path)
    : file_(path), stream_(file_.temporaryPath(), std::ios::binary | std::ios::trunc) {
    stream_ << "sample,kind,pin,name,level,beat,tempo,running\n";
}

void EventsFile::level(std::uint64_t sample, std::int32_t pin, const std::string& name,
                       float level) {
    stream_ << sample << ",level," << pin << ',' << csvField(name) << ',' << formatFloat(level)
            << ",,,\n";
}

void EventsFile::timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer) {
    // Pin, name and level stay empty, which keeps the row at eight columns.
    stream_ << bufferStart << ",time,,,,";
    if (answer) {
        const bool running = (answer->flags & TIME_INFO_TRANSPORT_RUNNING) != 0;
        stream_ << formatDouble(answer->beatPosition) << ',' << formatDouble(answer->tempo) << ','
                << (running ? 1 : 0);
    } else {
        stream_ << ",,";
    }
    stream_ << '\n';
}

bool EventsFile::finish(std::string& error) {
    // Closing flushes the last rows, so the test comes after it.
    stream_.close();
    if (stream_.fail()) {
        error = "cannot write " + file_.path();
        return false;
    }
    return true;
}

} // namespace minihost
