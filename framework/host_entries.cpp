// Nothing here throws: the library is built without exceptions, and the operations the
// trampolines forward to are noexcept. Each runs the module in its own floating-point
// environment and gives the caller back its own.
#include "framework/host_entries.h"

#include "framework/fp_environment.h"
#include "framework/module_base.h"
#include "host/module_opcode.h"

namespace {

tactorium::ModuleBase& moduleOf(HostRecord* record) {
    return *static_cast<tactorium::ModuleBase*>(record->module);
}

} // namespace

extern "C" {

int32_t TCT_CDECL dispatchEntry(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                void* pointer, float opt) {
    tactorium::ModuleBase& module = moduleOf(record);
    tactorium::ModuleFpScope environment(module.getHostFpControl());
    if (code == ModuleOpcodeClose) {
        module.dispatch(code, index, value, pointer, opt);
        environment.keepHostControl();
        delete &module;
        return 1;
    }
    return module.dispatch(code, index, value, pointer, opt);
}

void TCT_CDECL processEntry(HostRecord* record, int32_t bufferOffset, uint32_t sampleCount) {
    tactorium::ModuleBase& module = moduleOf(record);
    const tactorium::ModuleFpScope environment(module.getHostFpControl());
    module.process(bufferOffset, sampleCount);
}

} // extern "C"
