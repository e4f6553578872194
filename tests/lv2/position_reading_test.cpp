// A host's messages as each host sends them, read through the atom into the clock's terms: the
// quarter-note beat, the tempo, the speed, the frame and whether the beat is rounded.
#include "adapters/lv2/lv2_urids.h"
#include "adapters/lv2/position_reader.h"
#include "adapters/lv2/position_reading.h"
#include "adapters/lv2/rounding_tracker.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

enum class Type { Long, Int, Float, Double };

struct Property {
    const char* key;
    Type type;
    double value;
};

// One message, where the follower has the carried position and whether the host's frame went
// on as carried, and what it must read as.
struct Step {
    std::vector<Property> properties;
    double carried;
    bool frameHeld;
    double beat;
    double tempo;
    double speed;
    bool frameGiven;
    bool rounded;
};

struct HostCase {
    const char* host;
    std::vector<Step> steps;
};

class Forged {
  public:
    Forged() {
        FpControl control = fpModuleControl;
        EXPECT_TRUE(urids.map(map, control));
        lv2_atom_forge_init(&forge, &map);
    }

    const LV2_Atom& message(const std::vector<Property>& properties) {
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object(&forge, &frame, 0, urids.timePosition);
        for (const Property& p : properties) {
            lv2_atom_forge_key(&forge, mapUri(this, p.key));
            switch (p.type) {
            case Type::Long:
                lv2_atom_forge_long(&forge, static_cast<std::int64_t>(p.value));
                break;
            case Type::Int:
                lv2_atom_forge_int(&forge, static_cast<std::int32_t>(p.value));
                break;
            case Type::Float:
                lv2_atom_forge_float(&forge, static_cast<float>(p.value));
                break;
            case Type::Double:
                lv2_atom_forge_double(&forge, p.value);
                break;
            }
        }
        lv2_atom_forge_pop(&forge, &frame);
        return *reinterpret_cast<const LV2_Atom*>(buffer);
    }
    lv2::Lv2Urids urids;

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<Forged*>(handle)->uris;
        for (std::size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri) {
                return static_cast<LV2_URID>(i + 1);
            }
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    std::vector<std::string> uris;
    LV2_URID_Map map{this, &Forged::mapUri};
    LV2_Atom_Forge forge{};
    alignas(8) std::uint8_t buffer[512] = {};
};

// Ardour 7's message while rolling: every field, the frame and bar as Long, the beat unit as
// Int, the rest as Float, the bar's beat rounded to 1/1920.
std::vector<Property> ardour(double frame, double speed, double bar, double barBeat,
                             double beatUnit, double beatsPerBar, double bpm) {
    return {{LV2_TIME__frame, Type::Long, frame},
            {LV2_TIME__speed, Type::Float, speed},
            {LV2_TIME__bar, Type::Long, bar},
            {LV2_TIME__barBeat, Type::Float, barBeat},
            {LV2_TIME__beatUnit, Type::Int, beatUnit},
            {LV2_TIME__beatsPerBar, Type::Float, beatsPerBar},
            {LV2_TIME__beatsPerMinute, Type::Float, bpm}};
}

TEST(PositionReading, MessagesAsEachHostSendsThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<HostCase> cases = {
        {"Ardour 7 in 4/4",
         {{ardour(96000, 1, 2, 1.5, 4, 4, 120), 9.5, true, 9.5, 120, 1, true, true}}},
        // In 7/8 Ardour counts the bar's whole beats in eighths and their fraction in quarters:
        // bar 1, beat 3.25 is 7 + 3 eighths and a quarter's 0.25, beat 5.25.
        {"Ardour 7 in 7/8",
         {{ardour(0, 1, 1, 3.25, 8, 7, 120), 5.25, true, 5.25, 120, 1, true, true}}},
        {"a host that keeps to the meter's unit in 7/8",
         {{ardour(0, 1, 1, 3.25, 8, 7, 120), 5.125, true, 5.125, 120, 1, true, true}}},
        // Rolled from 4/4 into 7/8 at beat 16, which Ardour counts as bar 4 of 7/8: the song
        // goes on where it was.
        {"Ardour 7 rolling into a new meter",
         {{ardour(0, 1, 4, 0, 4, 4, 120), 16, true, 16, 120, 1, true, true},
          {ardour(0, 1, 4, 0.5, 8, 7, 120), 16.25, true, 16.25, 120, 1, true, true}}},
        {"Ardour 7 playing backwards",
         {{ardour(0, -1, 0, 2, 4, 4, 120), 2, true, 2, 120, -1, true, true}}},
        // Without a JACK client that gives bar and beat, jalv sends the frame and the speed:
        // the beat is the carried one, the tempo the last heard.
        {"jalv without bar and beat",
         {{{{LV2_TIME__frame, Type::Long, 4800}, {LV2_TIME__speed, Type::Float, 1}},
           0.2,
           true,
           0.2,
           120,
           1,
           true,
           true}}},
        {"jalv stopped with JACK's bar and beat, then a start with the speed alone",
         {{ardour(0, 0, 0, 2, 4, 4, 97), 0, false, 2, 97, 0, true, true},
          {{{LV2_TIME__speed, Type::Float, 1}}, 2, true, 2, 97, 1, false, true}}},
        {"an exact host in Doubles",
         {{{{LV2_TIME__frame, Type::Long, 0},
            {LV2_TIME__speed, Type::Double, 1},
            {LV2_TIME__bar, Type::Long, 1},
            {LV2_TIME__barBeat, Type::Double, 0.123456789},
            {LV2_TIME__beatUnit, Type::Int, 4},
            {LV2_TIME__beatsPerBar, Type::Double, 4},
            {LV2_TIME__beatsPerMinute, Type::Double, 143.7}},
           4.0,
           true,
           4.123456789,
           143.7,
           1,
           true,
           false}}},
        // A tempo, meter or speed that none can be keeps what was heard before.
        {"numbers no tempo, meter or speed can be",
         {{ardour(0, 1, 0, 0, 4, 4, 90), 0, true, 0, 90, 1, true, true},
          {{{LV2_TIME__speed, Type::Double, nan},
            {LV2_TIME__bar, Type::Long, 1},
            {LV2_TIME__barBeat, Type::Float, 1},
            {LV2_TIME__beatUnit, Type::Int, 0},
            {LV2_TIME__beatsPerBar, Type::Float, -3},
            {LV2_TIME__beatsPerMinute, Type::Float, 0}},
           5,
           true,
           5,
           90,
           1,
           false,
           true}}},
    };
    for (const HostCase& c : cases) {
        Forged forged;
        lv2::PositionReading reading;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.host) + ", message " + std::to_string(index++));
            lv2::PositionFields fields;
            ASSERT_TRUE(lv2::readPosition(forged.message(step.properties), forged.urids, fields));
            const lv2::HostMessage message = reading.read(fields);
            EXPECT_NEAR(reading.beatOf(fields, message, step.frameHeld, step.carried), step.beat,
                        1e-6);
            EXPECT_FLOAT_EQ(message.tempo, step.tempo);
            EXPECT_EQ(message.speed, step.speed);
            EXPECT_EQ(message.frameGiven, step.frameGiven);
            EXPECT_EQ(message.halfWidth == lv2::RoundingTracker::finestHalfStep, step.rounded);
            reading.take(message);
        }
    }
}

} // namespace
} // namespace tactorium::testing
