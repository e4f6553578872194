// How a host reaches a plug-in's three functions: `main`, and the two entries of a record.
#pragma once

#include "host/plugin_entry.h"

#include <cstdint>

namespace tactorium::hostkit {

// Plain calls. A host that must call the functions in some other way (a test that calls them
// through a misaligned stack, as a 32-bit Windows host may), or keep what each call brings
// whoever makes it (a transport driver too), derives its own and hands it to the
// ModuleInstance; every call of that instance then goes through it.
class EntryCalls {
  public:
    virtual ~EntryCalls() = default;
    virtual HostRecord* create(PluginEntry entry, HostCallback callback) noexcept {
        return entry(callback);
    }
    virtual std::int32_t dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                                  std::int32_t value, void* pointer, float opt) noexcept {
        return record->dispatchEntry(record, code, index, value, pointer, opt);
    }
    virtual void process(HostRecord* record, std::int32_t bufferOffset,
                         std::uint32_t sampleCount) noexcept {
        record->processEntry(record, bufferOffset, sampleCount);
    }
};

} // namespace tactorium::hostkit
