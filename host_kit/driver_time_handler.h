// A handler whose time information comes from a transport driver: each answer is the driver's
// time information for the call in progress, at index 0 of its buffers. A host derives from it
// as from RequestHandler and says which loop it follows; the answer is made only when asked
// for, so a block costs the host nothing beyond its answers.
#pragma once

#include "host_kit/request_handler.h"
#include "host_kit/transport_driver.h"

#include "host/time_info.h"

namespace tactorium::hostkit {

class DriverTimeHandler : public RequestHandler {
  public:
    // The loop whose transport answers from now on; before any is given, the answer is null.
    void drivenBy(TransportDriver& loop) noexcept { driver = &loop; }
    const TransportDriver* getDriver() const noexcept { return driver; }

  protected:
    DriverTimeHandler() = default;
    DriverTimeHandler(const DriverTimeHandler&) = default;
    DriverTimeHandler& operator=(const DriverTimeHandler&) = default;
    ~DriverTimeHandler() = default;

    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;

  private:
    TransportDriver* driver = nullptr;
};

} // namespace tactorium::hostkit
