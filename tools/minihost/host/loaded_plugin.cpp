/*
 * Checks the path, loads the library, creates an instance and describes it, stopping at the first
 * step that fails. On failure `plugin` may be partly filled.
 */
#include "tools/minihost/host/loaded_plugin.h"

#include "tools/minihost/text/file_name.h"

#include <filesystem>
#include <system_error>

namespace tactorium::minihost {

bool loadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error) {
    std::error_code code;
    // With an error code this does not throw; a status that cannot be read counts as no such file.
    const std::filesystem::file_status status = std::filesystem::status(filePath(path), code);
    if (!std::filesystem::exists(status)) {
        error = path + ": no such plug-in file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error =
            path + (std::filesystem::is_directory(status) ? " is a directory, not a plug-in file"
                                                          : " is not a plug-in file");
        return false;
    }
    // A bare file name would send the loader searching the system's library path; the file
    // meant is the one in the current directory.
    const std::filesystem::path file = filePath(path);
    // For example, `synth.so` is loaded as `./synth.so`, while `bin/synth.so` is passed on as
    // given.
    const std::string loadPath =
        file.has_parent_path() ? path : fileName(std::filesystem::path(".") / file);
    if (!plugin.library.load(loadPath, error)) {
        return false;
    }
    // The entry exists only once the library is loaded. LoadedPlugin declares the library first,
    // so the instance is destroyed before it.
    plugin.instance = std::make_unique<HostInstance>(plugin.library.getEntry());
    if (!plugin.instance->created()) {
        error = path + ": main answered null, no instance";
        return false;
    }
    plugin.module = describeModule(*plugin.instance);
    return true;
}

} // namespace tactorium::minihost
