#include "tools/minihost/cli/option_values.h"

#include "tools/minihost/text/file_name.h"
#include "tools/minihost/text/number_text.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tactorium::minihost {

CLI::Validator decimalNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty()) {
                return "needs a number";
            }
            return parseDouble(text) ? "" : "must be a decimal number";
        },
        "NUMBER");
}

CLI::Validator wholeNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty()) {
                return "needs a number";
            }
            return parseInteger(text) ? "" : "must be a whole decimal number";
        },
        "N");
}

CLI::Validator positiveSeconds() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty()) {
                return "needs a number";
            }
            const auto value = parseDouble(text);
            if (!value || !(*value > 0.0)) {
                return "must be a number of seconds above 0";
            }
            return "";
        },
        "SECONDS");
}

CLI::Validator outputFile() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::error_code code;
            if (text.empty()) {
                return "needs a file name";
            }
            if (std::filesystem::is_directory(filePath(text), code)) {
                return text + " is a directory";
            }
            return "";
        },
        "FILE");
}

} // namespace tactorium::minihost
