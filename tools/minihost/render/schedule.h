// Changes during a render, written `BEAT:tempo=140`, `BEAT:divide=8`, `BEAT:stop`,
// `BEAT:start` or `BEAT:jump=BEAT`, each taking effect at the first sample at which the
// timeline's beat count reaches BEAT. They come from --at, one each, or from a script file:
// one change a line, `#` to the end of a line a comment, blank lines ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

struct ScheduledChange {
    enum class Kind { Tempo, Divide, Stop, Start, Jump };
    double beat = 0.0;
    Kind kind = Kind::Tempo;
    double value = 0.0; // the tempo, the divide or the beat jumped to
    std::string text;   // as given, for messages: `--at 8:stop` or `scene.txt:3: 8:stop`
};

// Limits that every tempo given to a render respects, in beats per minute.
constexpr double minTempo = 1.0;
constexpr double maxTempo = 999.0;
constexpr char tempoRangeText[] = "from 1 to 999 beats per minute";
// Beat numbers given to a render stay within plus or minus this.
constexpr double maxBeat = 1.0e6;
constexpr char beatRangeText[] = "from -1e6 to 1e6";

// A change, or nothing with a one-line reason that names the part that is wrong. `source`
// says where the text came from, and begins both the change's text and the reason; what the
// reason quotes of the text is cut short, and a byte that is not printable text is shown by
// its code.
std::optional<ScheduledChange> parseChange(const std::string& text, const std::string& source,
                                           std::string& error);

// A change in a few words, for a picture: "tempo 140", "stop", "jump to 24", "divide 8".
std::string changeWords(const ScheduledChange& change);

// Changes in order of their beat; changes at the same beat keep the order they were given in.
class Schedule {
  public:
    void add(const ScheduledChange& change);
    const std::vector<ScheduledChange>& getChanges() const { return changes; }

  private:
    std::vector<ScheduledChange> changes;
};

// A script's bounds: what a scene needs, many times over, and no more, so that a device or a
// wrong file given as a script is refused rather than read without end.
constexpr std::size_t maxScriptBytes = 1000000;
constexpr std::size_t maxScriptLine = 4096;

// Adds every change of a script's text; false with the reason, naming the file and line, at
// the first line that is not a change (a line longer than maxScriptLine is not).
bool addScript(const std::string& text, const std::string& fileName, Schedule& schedule,
               std::string& error);

} // namespace tactorium::minihost
