// Thin trampolines from the host's plain calls to the module's operations. Nothing here
// throws: the library is built without exceptions and allocates with nothrow.
#include "host/entry.h"

#include "framework/module_base.h"
#include "modules/clock/clock_module.h"

#include <new>

namespace {

tactorium::ModuleBase& moduleOf(HostRecord* record) {
    return *static_cast<tactorium::ModuleBase*>(record->module);
}

} // namespace

extern "C" {

HostRecord* TCT_CDECL createModuleInstance(HostCallback callback) {
    auto* module = new (std::nothrow) tactorium::ClockModule(callback);
    return module != nullptr ? module->getHostRecord() : nullptr;
}

int32_t TCT_CDECL dispatchEntry(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                void* pointer, float opt) {
    tactorium::ModuleBase& module = moduleOf(record);
    if (code == ModuleOpcodeClose) {
        module.dispatch(code, index, value, pointer, opt);
        delete &module;
        return 1;
    }
    return module.dispatch(code, index, value, pointer, opt);
}

void TCT_CDECL processEntry(HostRecord* record, int32_t bufferOffset, uint32_t sampleCount) {
    moduleOf(record).process(bufferOffset, sampleCount);
}

} // extern "C"
