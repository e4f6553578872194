// One pin of a module: carries the host's values into a module variable and passes the
// module's announcements and queries for its pin number on to the host.
#pragma once

#include "host/pin_properties.h"
#include "host/pin_status.h"

#include <cstdint>

namespace tactorium {

class ModuleBase;

class Pin {
  public:
    Pin() = default;
    virtual ~Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    void init(ModuleBase& module, std::int32_t pinIndex, std::int32_t type, void* storage);

    // A value delivered by the host: store the status, store the value by data type, run the
    // owner's hook, and fall back to Static after a OneOff.
    // Inline (defined after ModuleBase, in its header): every event of the host's for a pin
    // comes through it.
    inline void onHostStatus(std::int32_t delivered, std::int32_t value);
    // Inline (defined after ModuleBase, in its header): an output announces every change of its
    // level through it.
    inline void notifyOutputStatus(std::uint32_t time, std::int32_t outputStatus);
    bool queryFlag();
    std::int32_t sendRequest4(void* argument, std::int32_t value);
    // The current sample of the pin's own buffer, at the owner's sample clock; null where the
    // pin has no buffer or the host places the clock outside the current block. A pointer, so
    // that in the 32-bit builds the float comes back through SSE, not on the x87 stack.
    const float* currentSample();

    ModuleBase* getOwner() const { return owner; }
    std::int32_t getDataType() const { return dataType; }
    std::int32_t getIndex() const { return index; }
    std::int32_t getStatus() const { return status; }
    void* getVariable() const { return variable; }

  private:
    void* variable = nullptr;
    ModuleBase* owner = nullptr;
    std::int32_t index = 0;
    std::int32_t status = PinStatusStatic;
    std::int32_t dataType = 0;
};

} // namespace tactorium
