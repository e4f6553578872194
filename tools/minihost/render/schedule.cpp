/*
 * Turns the text of timed changes into ScheduledChange values and keeps them sorted by beat.
 * addScript cuts a script into lines, drops comments and blanks, and hands the rest one by one to
 * parseChange, which has changeReason split and check the text. Failure travels as a reason
 * string, where empty means success, and parseChange puts the source in front of it. planTransport
 * later walks the sorted changes once, from the lowest beat up.
 */
#include "tools/minihost/render/schedule.h"

#include "tools/minihost/text/number_text.h"
#include "tools/minihost/text/shown_text.h"

#include <algorithm>
#include <cmath>

namespace tactorium::minihost {

namespace {

// Quoted text in a message is at most this long.
constexpr std::size_t shownLimit = 60;

std::string shown(const std::string& text) {
    return shownText(text, shownLimit);
}

// The comparison is false for a NaN as well, so a NaN beat is refused along with one out of range.
bool validBeat(double beat) {
    return std::fabs(beat) <= maxBeat;
}

// Strips "\r" too, so that lines ending in "\r\n" parse like those ending in "\n".
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Several changes run together in one text get a hint, since that is what a user who wrote
// them so meant.
std::string withHint(std::string reason, const std::string& part) {
    if (part.find_first_of(",;: ") != std::string::npos) {
        reason += "; give each change its own --at, or a line of its own in a --script";
    }
    return reason;
}

std::string notANumber(const std::string& what, const std::string& value) {
    return withHint(what + " '" + shown(value) + "' is not a number", value);
}

// Fills `change` and returns an empty string, or returns why the text is wrong. On failure
// `change` may be half filled, for instance with its beat alone, and parseChange then discards it.
std::string changeReason(const std::string& text, ScheduledChange& change) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return "expected BEAT:CHANGE, e.g. 16:tempo=140";
    }
    const std::string beatText = text.substr(0, colon);
    const auto beat = parseDouble(beatText);
    if (!beat) {
        return notANumber("the beat", beatText);
    }
    if (!validBeat(*beat)) {
        return std::string("the beat must be ") + beatRangeText;
    }
    change.beat = *beat;
    const std::string action = text.substr(colon + 1);
    const std::size_t equals = action.find('=');
    // Without an '=', `equals` is npos and the name is the whole action, as in "stop".
    const std::string name = action.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string argument = hasValue ? action.substr(equals + 1) : "";
    const auto number = parseDouble(argument);
    if (name == "stop" || name == "start") {
        if (hasValue) {
            return name + " takes no value";
        }
        change.kind = name == "stop" ? ScheduledChange::Kind::Stop : ScheduledChange::Kind::Start;
        return "";
    }
    if (name != "tempo" && name != "divide" && name != "jump") {
        return withHint("unknown change '" + shown(name) +
                            "' (tempo=BPM, divide=N, stop, start, jump=BEAT)",
                        name);
    }
    // A missing or empty value is left to the checks below, whose messages say what the change
    // needs.
    if (hasValue && !argument.empty() && !number) {
        return notANumber(name, argument);
    }
    if (name == "tempo") {
        if (!number || *number < minTempo || *number > maxTempo) {
            return std::string("tempo must be ") + tempoRangeText;
        }
        change.kind = ScheduledChange::Kind::Tempo;
    } else if (name == "divide") {
        // The bounds let planTransport and the renderer cast the value to std::int32_t without
        // loss. 8.5 differs from its floor, 8, and is refused.
        if (!number || *number != std::floor(*number) || *number < 1.0 || *number > 32767.0) {
            return "divide must be a whole number of pulses per beat";
        }
        change.kind = ScheduledChange::Kind::Divide;
    } else {
        if (!number || !validBeat(*number)) {
            return std::string("jump must name a beat ") + beatRangeText;
        }
        change.kind = ScheduledChange::Kind::Jump;
    }
    // Each branch above has returned if there was no number, so the dereference is valid.
    change.value = *number;
    return "";
}

} // namespace

std::optional<ScheduledChange> parseChange(const std::string& text, const std::string& source,
                                           std::string& error) {
    ScheduledChange change;
    change.text = source + " " + shown(text);
    const std::string reason = changeReason(text, change);
    if (!reason.empty()) {
        error = change.text + ": " + reason;
        return std::nullopt;
    }
    return change;
}

std::string changeWords(const ScheduledChange& change) {
    switch (change.kind) {
    case ScheduledChange::Kind::Tempo:
        return "tempo " + formatDouble(change.value);
    case ScheduledChange::Kind::Divide:
        return "divide " + formatDouble(change.value);
    case ScheduledChange::Kind::Stop:
        return "stop";
    case ScheduledChange::Kind::Start:
        return "start";
    case ScheduledChange::Kind::Jump:
        return "jump to " + formatDouble(change.value);
    }
    return "";
}

// upper_bound lands after equal beats: adding beat 8 to 4, 8, 12 puts it between 8 and 12.
// planTransport needs this order, as it applies changes of one beat in sequence.
void Schedule::add(const ScheduledChange& change) {
    const auto place = std::upper_bound(
        changes.begin(), changes.end(), change,
        [](const ScheduledChange& a, const ScheduledChange& b) { return a.beat < b.beat; });
    changes.insert(place, change);
}

// Changes from lines before a failing one stay in `schedule`.
bool addScript(const std::string& text, const std::string& fileName, Schedule& schedule,
               std::string& error) {
    // A byte-order mark that an editor wrote at the start is no part of the first line.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::size_t lineStart = text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
    for (int line = 1; lineStart < text.size(); ++line) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        const std::string whole = text.substr(lineStart, lineEnd - lineStart);
        const std::string change = trimmed(whole.substr(0, whole.find('#')));
        // Moves on before the checks, since the `continue` for a blank line would otherwise read
        // the same line again.
        lineStart = lineEnd + 1;
        // The limit counts the whole line, comment included, but not its "\n".
        if (whole.size() > maxScriptLine) {
            error = fileName + ":" + std::to_string(line) + ": the line is longer than " +
                    std::to_string(maxScriptLine) + " bytes";
            return false;
        }
        if (change.empty()) {
            continue;
        }
        const auto parsed = parseChange(change, fileName + ":" + std::to_string(line) + ":", error);
        if (!parsed) {
            return false;
        }
        schedule.add(*parsed);
    }
    return true;
}

} // namespace tactorium::minihost
