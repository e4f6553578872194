/*
 * Opens a plug-in file with the platform's loader and looks up its entry by name. The handle is
 * kept for the destructor, which unloads the library, so the entry must not be called after this
 * object is gone.
 */
#include "host_kit/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tactorium::hostkit {

PluginLibrary::~PluginLibrary() {
    if (handle == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
#if defined(_WIN32)
    // Opened by its wide name, so that any name Windows can hold is found.
    std::wstring wide(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0)),
        L'\0');
    // The length -1 includes the terminating zero in both calls, so the first call's count is
    // exactly the room needed here.
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto symbol = reinterpret_cast<void*>(GetProcAddress(module, PLUGIN_ENTRY_NAME));
    handle = module;
#else
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // The loader's own message names the file already.
        const char* reason = dlerror();
        error = std::string("cannot load ") + (reason != nullptr ? reason : path);
        return false;
    }
    void* symbol = dlsym(module, PLUGIN_ENTRY_NAME);
    // Stored before the symbol is checked, so that a file without the export is still unloaded by
    // the destructor.
    handle = module;
#endif
    if (symbol == nullptr) {
        error = path + " has no export named main: not a plug-in";
        return false;
    }
    entry = reinterpret_cast<PluginEntry>(symbol);
    return true;
}

} // namespace tactorium::hostkit
