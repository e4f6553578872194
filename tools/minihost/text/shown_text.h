// Text from outside (a script, the module's own names) as minihost shows it: printable letters
// as they are, any other byte as \xNN, so that nothing in it can move the cursor, rewrite the
// line or begin a line of its own on a terminal or in a listing.
#pragma once

#include <cstddef>
#include <string>

namespace tactorium::minihost {

// At most `limit` bytes of `text` shown, "..." after it where it was cut.
std::string shownText(const std::string& text, std::size_t limit);

// True when every byte of `text` is part of a printable UTF-8 letter.
bool printableText(const std::string& text);

} // namespace tactorium::minihost
