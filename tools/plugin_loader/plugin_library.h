// Loads a plug-in file at run time and finds its `main`, as a host does.
#pragma once

#include "host/host_request.h"

#include <string>

namespace tactorium {

using PluginMain = HostRecord*(TCT_CDECL*)(HostCallback callback);

// Owns the loaded library; unloads it when destroyed.
class PluginLibrary {
  public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // False, with a one-line reason in `error`, when the file cannot be loaded or has no `main`.
    bool load(const std::string& path, std::string& error);
    PluginMain entry() const { return entry_; }

  private:
    void* handle_ = nullptr;
    PluginMain entry_ = nullptr;
};

} // namespace tactorium
