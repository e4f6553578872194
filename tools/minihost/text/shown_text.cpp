/*
 * Walks a byte string letter by letter, with one classifier deciding both what shownText copies
 * and what printableText accepts. letterLength answers how many bytes to step over, or 0 for a
 * byte that has to be escaped or refused. Text that printableText accepts therefore passes through
 * shownText unchanged, unless the limit cuts it.
 */
#include "tools/minihost/text/shown_text.h"

namespace tactorium::minihost {

namespace {

// The length of the printable UTF-8 letter that starts at `at`, or 0 where the bytes are not
// one (a control character, or no letter at all).
std::size_t letterLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20 || lead == 0x7F) {
        return 0;
    }
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // Must come before the loop below, which reads up to at + length - 1: a three-byte lead with
    // one byte after it is refused here.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The C1 controls, U+0080 to U+009F.
    if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
        return 0;
    }
    return length;
}

} // namespace

std::string shownText(const std::string& text, std::size_t limit) {
    std::string quoted;
    std::size_t at = 0;
    // The limit is compared with the shown form, where an escape counts four, and before each
    // step: with limit 4, "abc" and then a newline give abc\x0a, three bytes past it.
    while (at < text.size() && quoted.size() < limit) {
        const std::size_t length = letterLength(text, at);
        if (length == 0) {
            static constexpr char digits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[at]);
            quoted += "\\x";
            quoted += digits[byte >> 4];
            quoted += digits[byte & 0xF];
            ++at;
        } else {
            quoted.append(text, at, length);
            at += length;
        }
    }
    return at < text.size() ? quoted + "..." : quoted;
}

bool printableText(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = letterLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace tactorium::minihost
