/*
 * Turns the text of an --at option into a scheduled change and keeps such changes in order of
 * beat. parseChange splits the text at its first colon, checks the beat, then the name and value,
 * and gives either a whole change or nothing with a one-line reason. Schedule::add puts a change
 * in its place, so the list needs no sorting afterwards.
 */
#include "tools/minihost/schedule.h"

#include "tools/minihost/number_text.h"

#include <algorithm>
#include <cmath>

namespace minihost {

namespace {

bool validBeat(double beat) {
    // Written as what is allowed, so that a NaN, which fails every comparison, is refused too.
    return std::fabs(beat) <= maxBeat;
}

} // namespace

std::optional<ScheduledChange> parseChange(const std::string& text, std::string& error) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = "--at " + text + ": expected BEAT:CHANGE, e.g. 16:tempo=140";
        return std::nullopt;
    }
    ScheduledChange change;
    const auto beat = parseDouble(text.substr(0, colon));
    if (!beat || !validBeat(*beat)) {
        error = "--at " + text + ": the beat must be a number " + beatRangeText;
        return std::nullopt;
    }
    change.beat = *beat;
    const std::string action = text.substr(colon + 1);
    const std::size_t equals = action.find('=');
    // Without an equals sign the length is npos, and the whole action is the name.
    const std::string name = action.substr(0, equals);
    const std::string argument = equals == std::string::npos ? "" : action.substr(equals + 1);
    const auto number = parseDouble(argument);
    if (name == "stop" || name == "start") {
        // Tests for the sign and not for the argument, so that "stop=" is refused as well.
        if (equals != std::string::npos) {
            error = "--at " + text + ": " + name + " takes no value";
            return std::nullopt;
        }
        change.kind = name == "stop" ? ScheduledChange::Kind::Stop : ScheduledChange::Kind::Start;
        return change;
    }
    if (name == "tempo") {
        if (!number || *number < minTempo || *number > maxTempo) {
            error = "--at " + text + ": tempo must be " + tempoRangeText;
            return std::nullopt;
        }
        change.kind = ScheduledChange::Kind::Tempo;
    } else if (name == "divide") {
        // A number with a fraction differs from its floor: 2.5 is refused, 4 passes.
        if (!number || *number != std::floor(*number) || *number < 1.0 || *number > 32767.0) {
            error = "--at " + text + ": divide must be a whole number of pulses per beat";
            return std::nullopt;
        }
        change.kind = ScheduledChange::Kind::Divide;
    } else if (name == "jump") {
        if (!number || !validBeat(*number)) {
            error = "--at " + text + ": jump must name a beat " + beatRangeText;
            return std::nullopt;
        }
        change.kind = ScheduledChange::Kind::Jump;
    } else {
        error = "--at " + text + ": unknown change '" + name +
                "' (tempo=BPM, divide=N, stop, start, jump=BEAT)";
        return std::nullopt;
    }
    // Each kind that gets here has refused a missing number, so it can be read. "16:tempo=140"
    // ends as beat 16, kind Tempo, value 140.
    change.value = *number;
    return change;
}

void Schedule::add(const ScheduledChange& change) {
    // upper_bound finds the place after changes at the same beat, so those keep the order they
    // were added in: with beats 4, 8 and 12, another 8 goes just before 12. The search relies on
    // the list being sorted already.
    const auto place = std::upper_bound(
        changes_.begin(), changes_.end(), change,
        [](const ScheduledChange& a, const ScheduledChange& b) { return a.beat < b.beat; });
    changes_.insert(place, change);
}

} // namespace minihost
