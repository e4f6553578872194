// A minimal LV2 host for the tests: loads the bundle's binary by its export, maps URIs,
// forges time:Position messages into the control input and runs the plug-in in cycles,
// with every output filled with NaN before each run so that an unwritten sample shows.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::testing {

// A time:Position as a host sends it; unset fields are left out of the object.
struct HostPosition {
    std::int64_t frame = 0; // within the cycle
    std::optional<double> bar, barBeat, beatsPerBar, beatsPerMinute, speed, beatUnit;
    std::optional<std::int64_t> hostFrame; // time:frame
    // Send the numbers as Long, Double and Int instead of Long and Float, as some hosts do.
    bool wideTypes = false;
    // Every number as a Double, the bar too.
    bool allDoubles = false;
};

HostPosition playingAt(std::int64_t frame, double beat, double bpm, double speed = 1.0);

class Lv2Rig {
  public:
    // Plug-in `index` of the binary (0: CV outputs, 1: audio outputs); the host's largest
    // block through the options when given. Its output ports and divide port are those that
    // the adapter gives the pins it reads through the module's record.
    explicit Lv2Rig(std::uint32_t index = 0, std::optional<std::int32_t> largestBlock = {},
                    double rate = 48000.0);
    Lv2Rig(const Lv2Rig&) = delete;
    Lv2Rig& operator=(const Lv2Rig&) = delete;
    ~Lv2Rig();

    bool instantiated() const { return handle != nullptr; }
    void activate();
    // One cycle of `samples` samples; the outputs are appended to `recorded`.
    void run(std::uint32_t samples, const std::vector<HostPosition>& messages = {});
    // One cycle with the control input connected to `sequence` as it is (null: unconnected).
    void runWithControl(std::uint32_t samples, const void* sequence);
    // A URID of the rig's map, for hand-made atoms.
    LV2_URID urid(const char* uri);
    // The module's outputs, in pin order, each a port of the plug-in.
    std::size_t outputCount() const { return outputPorts.size(); }
    // Outputs connected to nothing in the next cycles; their samples are recorded as NaN.
    std::vector<bool> unconnected;
    // The same in three steps, so that a test can watch the plug-in's run() alone.
    void prepare(std::uint32_t samples, const std::vector<HostPosition>& messages);
    void runPrepared();
    void collect();
    float divide = 4.0f;

    // For a plug-in of other ports: its descriptor and instance, and the control input's
    // sequence of `messages` forged into the rig's buffer.
    const LV2_Descriptor* getDescriptor() const { return descriptor; }
    LV2_Handle getHandle() const { return handle; }
    void* forgeControl(const std::vector<HostPosition>& messages);

    std::vector<std::vector<float>> recorded;
    // Samples of output `output` at which the level rises.
    std::vector<std::size_t> risingEdges(std::size_t output) const;

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
    void forge(const std::vector<HostPosition>& messages);

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map map{this, &Lv2Rig::mapUri};
    std::int32_t maxBlock = 0;
    std::vector<std::uint64_t> control; // 8-byte aligned atom sequence
    std::vector<std::uint32_t> outputPorts;
    std::uint32_t dividePort = 0;
    std::vector<std::vector<float>> buffers;
    std::uint32_t count = 0;
};

} // namespace tactorium::testing
