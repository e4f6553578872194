// A string as a JSON string literal, for the reports minihost writes as JSON.
#pragma once

#include <string>

namespace tactorium::minihost {

// Quoted, with `"` and `\` escaped; a control character becomes a space, since nothing that
// minihost reports carries one on purpose.
std::string jsonText(const std::string& text);

} // namespace tactorium::minihost
