/*
 * Copies the text byte by byte between quotes, so UTF-8 sequences pass through unchanged.
 */
#include "tools/minihost/text/json_text.h"

namespace tactorium::minihost {

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Without the cast above, UTF-8 bytes would be negative where char is signed and end
            // here.
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace tactorium::minihost
