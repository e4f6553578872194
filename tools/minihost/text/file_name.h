// File names as minihost holds them: UTF-8 text in every build, as the command line gives them,
// turned into the system's own form only to open a file, so that a name with any letters the
// system can hold reaches the file it names.
#pragma once

#include <filesystem>
#include <string>

namespace tactorium::minihost {

std::filesystem::path filePath(const std::string& name);
std::string fileName(const std::filesystem::path& path);

} // namespace tactorium::minihost
