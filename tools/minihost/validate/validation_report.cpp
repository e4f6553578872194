/*
 * Keeps one result per check name and writes the list as console lines, JUnit XML or JSON. Runs of
 * the same check over several seeds are merged as they are added, and the printing and writing
 * methods only read the merged list, in the order the names first came. In a replay command the
 * plug-in path is quoted for the shell first, and the whole command is then escaped for the report
 * that holds it; the two steps can't be swapped.
 */
#include "tools/minihost/validate/validation_report.h"

#include "tools/minihost/text/json_text.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <string>

namespace tactorium::minihost {

namespace {

const char* verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Skip:
        return "SKIP";
    }
    // Reached only by a value outside the enum; with no default in the switch, a compiler can warn
    // when a new verdict has no word here.
    return "?";
}

std::string lowered(const char* text) {
    std::string word = text;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

// A word a POSIX shell reads back as it is, and minihost as a file name: a name that begins
// with - would be read as an option, and is written as ./-name, the same file.
std::string shellWord(const std::string& given) {
    const std::string text = given.starts_with('-') ? "./" + given : given;
    // An empty word has to be quoted too, or the shell would drop the argument altogether.
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_-./:=+,@%") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Serves both element text and attribute values. An apostrophe is left as it is, so attributes
// written with this must stay in double quotes.
std::string xmlText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        // A newline, a tab or a carriage return in a file name is kept, so that the replay
        // in the report runs as written; XML holds no other control character at all.
        case '\n':
            escaped += "&#10;";
            break;
        case '\t':
            escaped += "&#9;";
            break;
        case '\r':
            escaped += "&#13;";
            break;
        default:
            // The cast keeps bytes from 0x80 up, such as those of UTF-8 text: as a signed char
            // they would be negative, fall below 0x20 and turn into spaces.
            escaped += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return escaped;
}

long countOf(const std::vector<CheckResult>& results, Verdict verdict) {
    return static_cast<long>(
        std::count_if(results.begin(), results.end(),
                      [&](const CheckResult& r) { return r.verdict == verdict; }));
}

} // namespace

std::string checkGroup(const std::string& check) {
    // A name without a dot is its own group, since find then gives npos and substr takes the whole
    // name; load.unload gives load.
    return check.substr(0, check.find('.'));
}

void ValidationReport::add(const CheckResult& result) {
    const auto known = std::find_if(results.begin(), results.end(),
                                    [&](const CheckResult& r) { return r.name == result.name; });
    if (known == results.end()) {
        results.push_back(result);
    } else if (known->verdict != Verdict::Fail) {
        // The earlier pass stays only if both runs have a figure and the new one is no larger: 0.4
        // then 0.7 keeps 0.7, and a later 0.5 or 0.7 changes nothing. A failure or a skip always
        // replaces a pass. The whole entry is replaced, so the reason and the seed stay with the
        // figure they belong to.
        const bool keepWorse = result.verdict == Verdict::Pass && known->verdict == Verdict::Pass &&
                               known->worse && result.worse && *known->worse >= *result.worse;
        if (!keepWorse) {
            *known = result;
        }
    }
}

std::string ValidationReport::tally() const {
    const long skipped = countOf(results, Verdict::Skip);
    return std::to_string(countOf(results, Verdict::Pass)) + " passed, " +
           std::to_string(countOf(results, Verdict::Fail)) + " failed" +
           (skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : "");
}

bool ValidationReport::failed() const {
    // Skipped checks don't count as failures, and a report with no results has not failed.
    return countOf(results, Verdict::Fail) > 0;
}

void ValidationReport::print(std::ostream& out, int seeds, bool failuresOnly) const {
    // Measured over all results, even when only failures are printed, so the reasons start in the
    // same column either way.
    std::size_t width = 0;
    for (const CheckResult& result : results) {
        width = std::max(width, result.name.size());
    }
    for (const CheckResult& result : results) {
        if (failuresOnly && result.verdict != Verdict::Fail) {
            continue;
        }
        out << verdictText(result.verdict) << "  " << std::left
            << std::setw(static_cast<int>(width) + 2) << result.name << result.reason;
        if (seeds > 1 && result.verdict == Verdict::Pass && result.worse) {
            out << " (the worst of " << seeds << " seeds: seed " << result.seed << ")";
        }
        // std::left stays set on the caller's stream, unlike setw, which lasts for one item, so
        // the alignment is put back after each line.
        out << std::right << '\n';
    }
}

std::string ValidationReport::replayCommand(const CheckResult& result,
                                            const std::string& plugin) const {
    // The seed comes from the result, since failures in one report can stem from different seeds.
    const std::string run =
        "minihost validate " + shellWord(plugin) + " --seed " + std::to_string(result.seed);
    return result.name == unloadCheck ? run : run + " --only " + result.name;
}

void ValidationReport::writeJUnit(std::ostream& out, const std::string& plugin) const {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites name=\"minihost validate " << xmlText(plugin) << "\" tests=\""
        << results.size() << "\" failures=\"" << countOf(results, Verdict::Fail) << "\" skipped=\""
        << countOf(results, Verdict::Skip) << "\">\n";
    // A vector searched in line keeps the groups in the order they first appear, where a set would
    // sort them.
    std::vector<std::string> groups;
    for (const CheckResult& result : results) {
        if (std::find(groups.begin(), groups.end(), checkGroup(result.name)) == groups.end()) {
            groups.push_back(checkGroup(result.name));
        }
    }
    for (const std::string& group : groups) {
        std::vector<CheckResult> inGroup;
        // The checks of a group need not be adjacent in the results, so each group gathers its
        // own; the suite's counts stand in its opening tag and must be known before any of its
        // cases is written.
        std::copy_if(results.begin(), results.end(), std::back_inserter(inGroup),
                     [&](const CheckResult& r) { return checkGroup(r.name) == group; });
        out << "  <testsuite name=\"" << xmlText(group) << "\" tests=\"" << inGroup.size()
            << "\" failures=\"" << countOf(inGroup, Verdict::Fail) << "\" skipped=\""
            << countOf(inGroup, Verdict::Skip) << "\">\n";
        for (const CheckResult& result : inGroup) {
            out << "    <testcase classname=\"" << xmlText(group) << "\" name=\""
                << xmlText(result.name) << "\"";
            switch (result.verdict) {
            case Verdict::Pass:
                out << ">\n      <system-out>" << xmlText(result.reason)
                    << "</system-out>\n    </testcase>\n";
                break;
            case Verdict::Skip:
                out << ">\n      <skipped message=\"" << xmlText(result.reason)
                    << "\"/>\n    </testcase>\n";
                break;
            case Verdict::Fail:
                // The reason goes into the attribute and the replay command into the element's
                // text, both escaped, as a path or a reason may hold quotes or angle brackets.
                out << ">\n      <failure message=\"" << xmlText(result.reason)
                    << "\">replay: " << xmlText(replayCommand(result, plugin))
                    << "</failure>\n    </testcase>\n";
                break;
            }
        }
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

void ValidationReport::writeJson(std::ostream& out, const std::string& plugin, std::uint64_t seed,
                                 int seeds) const {
    // This seed is the one the caller passes for the whole report; each check below also carries
    // the seed of the run its kept result came from.
    out << "{\n  \"plugin\": " << jsonText(plugin) << ",\n  \"seed\": " << seed
        << ",\n  \"seeds\": " << seeds << ",\n  \"passed\": " << countOf(results, Verdict::Pass)
        << ",\n  \"failed\": " << countOf(results, Verdict::Fail)
        << ",\n  \"skipped\": " << countOf(results, Verdict::Skip) << ",\n  \"checks\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CheckResult& result = results[i];
        // The separator is written before each entry but the first, since JSON allows no comma
        // after the last one.
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << jsonText(result.name)
            << ", \"group\": " << jsonText(checkGroup(result.name))
            << ", \"verdict\": " << jsonText(lowered(verdictText(result.verdict)))
            << ", \"reason\": " << jsonText(result.reason) << ", \"seed\": " << result.seed;
        // The replay key is present only for failed checks, so a reader of the file must treat it
        // as optional.
        if (result.verdict == Verdict::Fail) {
            out << ", \"replay\": " << jsonText(replayCommand(result, plugin));
        }
        out << "}";
    }
    // With no results the bracket closes on the same line, giving an empty array; otherwise it
    // goes on a line of its own after the last entry.
    out << (results.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

} // namespace tactorium::minihost
