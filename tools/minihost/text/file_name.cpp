/*
 * Both directions pass through char8_t text, since a path made from plain char takes the system's
 * narrow encoding instead.
 */
#include "tools/minihost/text/file_name.h"

namespace tactorium::minihost {

std::filesystem::path filePath(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string fileName(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace tactorium::minihost
