/*
 * Builds the checks that typed option values go through while the command line is parsed. The
 * number checks share numberValue, which refuses an empty text and then asks a predicate, while an
 * output name is tested for being empty or a folder. Each check answers with an empty string to
 * accept or with the reason to refuse, and leaves the text as typed.
 */
#include "tools/minihost/cli/option_values.h"

#include "tools/minihost/text/file_name.h"
#include "tools/minihost/text/number_text.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tactorium::minihost {

namespace {

// A number typed for an option: none is "needs a number", and one that `accepts` refuses is
// `refusal`.
template <typename Accepts>
CLI::Validator numberValue(Accepts accepts, const std::string& refusal, const std::string& name) {
    return CLI::Validator(
        [accepts, refusal](std::string& text) -> std::string {
            if (text.empty()) {
                return "needs a number";
            }
            return accepts(text) ? "" : refusal;
        },
        name);
}

} // namespace

CLI::Validator decimalNumber() {
    return numberValue([](const std::string& text) { return parseDouble(text).has_value(); },
                       "must be a decimal number", "NUMBER");
}

CLI::Validator wholeNumber() {
    return numberValue([](const std::string& text) { return parseInteger(text).has_value(); },
                       "must be a whole decimal number", "N");
}

CLI::Validator positiveSeconds() {
    return numberValue(
        [](const std::string& text) {
            // The optional is tested before it is read. 0 and negative numbers are refused.
            const auto value = parseDouble(text);
            return value && *value > 0.0;
        },
        "must be a number of seconds above 0", "SECONDS");
}

CLI::Validator outputFile() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::error_code code;
            if (text.empty()) {
                return "needs a file name";
            }
            // With an error code is_directory does not throw: for an output that does not exist
            // yet it answers false, and the name is accepted.
            if (std::filesystem::is_directory(filePath(text), code)) {
                return text + " is a directory";
            }
            return "";
        },
        "FILE");
}

} // namespace tactorium::minihost
