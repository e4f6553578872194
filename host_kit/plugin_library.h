// Loads a plug-in file at run time and finds its `main`, as a host does.
#pragma once

#include "host/plugin_entry.h"

#include <string>

namespace tactorium::hostkit {

// Owns the loaded library; unloads it when destroyed.
class PluginLibrary {
  public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // False, with a one-line reason in `error`, when the file cannot be loaded or has no `main`.
    // The path is UTF-8 text in every build.
    bool load(const std::string& path, std::string& error);
    PluginEntry getEntry() const { return entry; }

  private:
    void* handle = nullptr;
    PluginEntry entry = nullptr;
};

} // namespace tactorium::hostkit
