// One instance of the LV2 plug-in: the host's ports, its transport as heard, and the module
// hosted inside.
#pragma once

#include "adapters/lv2/clock_observer.h"
#include "adapters/lv2/lv2_urids.h"
#include "adapters/lv2/module_host.h"
#include "adapters/lv2/plugin_layout.h"
#include "adapters/lv2/transport_follower.h"
#include "framework/fp_environment.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tactorium::lv2 {

class ClockPlugin {
  public:
    // Reads the features (urid:map required; options with bufsz:maxBlockLength taken if
    // given) and brings the module up, its levels for ports of kind `outputKind`. Null when a
    // required feature is missing, the sample rate is not one the module can run at, or memory is
    // short. The host's map runs in `host`, the host's floating-point control words.
    static ClockPlugin* create(OutputKind outputKind, double sampleRate,
                               const LV2_Feature* const* features, FpControl& host);

    void connectPort(std::uint32_t port, void* data);
    // Not real-time: a fresh module instance, the sample clock back at 0, nothing heard.
    void activate();
    void run(std::uint32_t sampleCount);

    // From now on the output ports are left alone and `observer` is told of every window's
    // levels and of every change of the transport heard.
    void observe(ClockObserver& observer);
    std::int32_t getBlockSize() const { return module.getBlockSize(); }
    std::uint32_t getDividePort() const { return dividePort; }
    const Lv2Urids& getUrids() const { return urids; }
    // A control port's value by its bits, as a change of it is told apart.
    static std::uint32_t controlBitsOf(const float* control) {
        std::uint32_t bits;
        std::memcpy(&bits, control, sizeof bits);
        return bits;
    }

  private:
    ClockPlugin(double sampleRate, std::int32_t blockSize);
    // The module run over samples [from, to) of the current window.
    void processPart(std::uint32_t from, std::uint32_t to) {
        if (to > from) {
            module.process(static_cast<std::int32_t>(from), to - from, &transport);
        }
    }
    // Every output port's samples 0, for a module that could not be brought up.
    void silence(std::uint32_t sampleCount);
    // A cycle longer than a window: window by window, as run() takes a cycle of one.
    void runWindows(std::uint32_t sampleCount);
    // Whether `event` (null: none) is one of the control sequence's, all of it inside.
    bool inSequence(const LV2_Atom_Event* event) const;
    // Hears the messages from `event` (null: none) on that fall in the window of `length`
    // samples from sample `window` of the cycle, running the module up to each one that
    // changes the transport, and leaves `event` at the first after the window; where the
    // module's run of the window has got to.
    std::uint32_t hearWindow(std::uint32_t window, std::uint32_t length,
                             const LV2_Atom_Event*& event);
    // Hears a message at position `at` of the window (sample `sample`, the cycle's first when
    // `first`), the module run up to there first when it changes the transport and `done`,
    // where the module's run stands, is short of it; whether it changed the transport.
    bool hearAt(std::uint64_t sample, const PositionFields& fields, bool first, std::uint32_t at,
                std::uint32_t& done);
    // The levels of the window of `length` samples from sample `window` of the cycle, the
    // module's run over it done, on the output ports or to the observer.
    void finishWindow(std::uint32_t window, std::uint32_t length);
    // finishWindow's part with an observer: no port is written, the observer reads the levels
    // where they change.
    void observeWindow(std::uint32_t window, std::uint32_t length) {
        if (transportTold || module.windowLevels().anyChange() || observer->wantsEveryWindow()) {
            transportTold = false;
            observer->windowWritten(clock + window, length, module.windowLevels(),
                                    module.moduleLevels(),
                                    static_cast<std::size_t>(module.getBlockSize()));
        }
    }
    std::int32_t divideControl();
    // Reads the divide control and queues its choice where the module does not have it yet.
    void settleDivide();
    // The port arrays, one entry for each of the module's outputs, and the ports of the pins
    // read at the first start; false without the memory.
    bool allocatePorts();

    Lv2Urids urids;
    OutputKind outputKind = OutputKind::Cv;
    ModuleHost module;
    TransportFollower transport;
    // By the module's outputs: their port indices, the host's output ports, where run() has a
    // window written, and what the audio ports divide the levels by.
    std::unique_ptr<std::uint32_t[]> outputPorts;
    std::unique_ptr<float*[]> outputs;
    std::unique_ptr<float*[]> windowBuffers;
    std::unique_ptr<float[]> audioDivisors;
    // By the module's outputs as well: where a cycle of one sample is written, the host's port
    // or, for one not connected, a place of the plug-in's own that nobody reads.
    std::unique_ptr<float*[]> sampleOutputs;
    std::unique_ptr<float[]> unread;
    std::uint32_t dividePort = 0;
    const float* divide = nullptr;
    const LV2_Atom_Sequence* control = nullptr;
    ClockObserver* observer = nullptr;
    // Whether the observer has been told of a change of the transport in the window.
    bool transportTold = false;
    std::uint64_t clock = 0; // samples since activation
    // The divide the module has; none yet after a start.
    std::int32_t divideSent = 0;
    bool divideKnown = false;
    // The control's last value, by its bits, and the choice nearest to it: the choices never
    // change, so the search runs only when the value does.
    std::uint32_t controlBits = 0;
    std::int32_t controlChoice = 0;
    bool controlRead = false;
    // Whether the module, up and run since it was brought up, has the choice of the control's
    // value as last read, the control connected: then a run whose control holds the same bits
    // has nothing to do for it.
    bool divideSettled = false;
    // Whether the module has run since it was brought up, and whether it is up at all.
    bool used = false;
    bool ready = false;
};

} // namespace tactorium::lv2
