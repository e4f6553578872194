// The module that this library's plug-in files make: the clock.
#include "framework/module_factory.h"
#include "modules/clock/clock_module.h"

#include <new>

extern "C" HostRecord* TCT_CDECL createModuleInstance(HostCallback callback) {
    auto* module = new (std::nothrow) tactorium::ClockModule(callback);
    return module != nullptr ? module->getHostRecord() : nullptr;
}
