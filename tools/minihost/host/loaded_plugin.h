// The plug-in file loaded and a first instance of it created, or a one-line reason why not.
#pragma once

#include "host_kit/plugin_library.h"
#include "tools/minihost/host/host_instance.h"
#include "tools/minihost/host/module_description.h"

#include <memory>
#include <string>

namespace tactorium::minihost {

struct LoadedPlugin {
    hostkit::PluginLibrary library;
    std::unique_ptr<HostInstance> instance;
    ModuleDescription module;
};

// Loads the file, calls its main and reads the module's description.
bool loadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error);

} // namespace tactorium::minihost
