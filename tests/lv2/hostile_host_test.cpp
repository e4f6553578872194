// A host that sends everything wrong: every output sample stays finite and in its range,
// nothing is written to standard error, and once the host is sane again the pulses are on its
// grid within 2 beats.
#include "tests/lv2/lv2_rig.h"

#include <lv2/atom/atom.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace tactorium::testing {
namespace {

constexpr double rate = 48000.0;
// One beat is 48000 * 60 / 120 = 24000 samples, so a pulse of a quarter beat comes every 6000
// samples.
constexpr double perBeat = 24000.0; // at 120 bpm
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// A sequence of hand-made events, 8-byte aligned: each is written as its frame, then an
// atom header and a body that may lie about itself.
class RawSequence {
  public:
    // Two zero words are the 16 bytes of a sequence header; the zero unit means that event times
    // count frames. URIs are mapped through the rig, so that the type numbers match those given to
    // the plug-in.
    explicit RawSequence(Lv2Rig& target) : rig(target) {
        words.assign(2, 0);
        header().atom.type = target.urid(LV2_ATOM__Sequence);
    }
    // A time:Position object of the given properties (key, type, body bytes), its sizes as
    // written unless `objectSize` says otherwise.
    struct Property {
        const char* key;
        const char* type;
        std::vector<unsigned char> body;
        std::optional<std::uint32_t> size;
    };
    // Builds the object's body, then hands it to event(). A wrong `objectSize` changes just the
    // size stated in the event's atom; the bytes written stay complete.
    void position(std::int64_t frame, const std::vector<Property>& properties,
                  std::optional<std::uint32_t> objectSize = {}) {
        std::vector<unsigned char> body(sizeof(LV2_Atom_Object_Body));
        LV2_Atom_Object_Body object{0, rig.urid(LV2_TIME__Position)};
        std::memcpy(body.data(), &object, sizeof object);
        for (const Property& p : properties) {
            LV2_Atom_Property_Body head{
                rig.urid(p.key),
                0,
                {p.size.value_or(static_cast<std::uint32_t>(p.body.size())), rig.urid(p.type)}};
            const std::size_t at = body.size();
            // The value is padded to 8 bytes so that the next property starts where a reader looks
            // for it: the 4-byte string "120" takes 16 bytes of head and 8 of value.
            body.resize(at + sizeof head + ((p.body.size() + 7) & ~std::size_t{7}));
            std::memcpy(body.data() + at, &head, sizeof head);
            std::copy(p.body.begin(), p.body.end(), body.begin() + at + sizeof head);
        }
        event(frame, LV2_ATOM__Object, body, objectSize);
    }
    void event(std::int64_t frame, const char* type, const std::vector<unsigned char>& body,
               std::optional<std::uint32_t> size = {}) {
        LV2_Atom_Event head{
            {frame}, {size.value_or(static_cast<std::uint32_t>(body.size())), rig.urid(type)}};
        std::vector<unsigned char> bytes(sizeof head + body.size());
        std::memcpy(bytes.data(), &head, sizeof head);
        std::copy(body.begin(), body.end(), bytes.begin() + sizeof head);
        bytes.resize((bytes.size() + 7) & ~std::size_t{7});
        const std::size_t at = words.size();
        // Growing may move the words, so a pointer from data() holds only until the next event is
        // added.
        words.resize(at + bytes.size() / 8);
        std::memcpy(words.data() + at, bytes.data(), bytes.size());
        // The sequence's own size stays true whatever its events state: the words written less the
        // 8-byte atom header. One event without a body makes 4 words and a size of 24.
        header().atom.size = static_cast<std::uint32_t>((words.size() - 1) * 8);
    }
    const void* data() const { return words.data(); }

  private:
    LV2_Atom_Sequence& header() { return *reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    Lv2Rig& rig;
    std::vector<std::uint64_t> words;
};

template <typename T> std::vector<unsigned char> bytesOf(T value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

RawSequence::Property number(const char* key, double value) {
    return {key, LV2_ATOM__Double, bytesOf(value), {}};
}

// `allDoubles` matters here: forge() would otherwise cast the bar to a 64-bit integer, which is
// undefined for NaN, infinity or 1e300. The frame stays 0, so a list of these lands on the cycle's
// first sample, in list order.
HostPosition hostile(double bar, double barBeat, double beatsPerBar, double bpm, double speed) {
    HostPosition p;
    p.allDoubles = true;
    p.bar = bar;
    p.barBeat = barBeat;
    p.beatsPerBar = beatsPerBar;
    p.beatsPerMinute = bpm;
    p.speed = speed;
    return p;
}

// On the plug-in with audio outputs, "Tempo Out" too stays within 1.0.
void expectSaneOutputs(const Lv2Rig& rig, bool audio, const char* what) {
    const float highestTempo = audio ? 1.0f : std::numeric_limits<float>::max();
    for (std::size_t output = 0; output < rig.outputCount(); ++output) {
        for (std::size_t i = 0; i < rig.recorded[output].size(); ++i) {
            const float level = rig.recorded[output][i];
            // Output 2 may take any level from 0 to its ceiling, output 3 is 0 or 1, and the
            // others are 0 or 0.5. NaN fails each of these tests, so an unwritten sample is caught
            // as well.
            const bool sane = output == 2
                                  ? std::isfinite(level) && level >= 0.0f && level <= highestTempo
                              : output == 3 ? level == 0.0f || level == 1.0f
                                            : level == 0.0f || level == 0.5f;
            if (!sane) {
                ADD_FAILURE() << what << ": output " << output << " sample " << i << " is "
                              << level;
                return;
            }
        }
    }
}

TEST(HostileHost, OutputsStaySaneAndThePulsesComeBackToTheGrid) {
    using Hostility = std::function<void(Lv2Rig&)>;
    const double huge = 1e300;
    const auto twoTo62 = static_cast<std::int64_t>(1) << 62;
    auto messages = [](std::vector<HostPosition> list) {
        return Hostility([list](Lv2Rig& rig) {
            for (int i = 0; i < 8; ++i) {
                rig.run(512, list);
            }
        });
    };
    // The sequence is built when the case runs, as its URIDs must come from that case's rig, and
    // it lives through all 8 cycles that point at it.
    auto raw = [](std::function<void(RawSequence&)> make) {
        return Hostility([make](Lv2Rig& rig) {
            RawSequence sequence(rig);
            make(sequence);
            for (int i = 0; i < 8; ++i) {
                rig.runWithControl(512, sequence.data());
            }
        });
    };
    const struct {
        const char* what;
        Hostility act;
    } cases[] = {
        {"beatsPerMinute NaN, inf, -inf, negative, zero, huge, tiny",
         messages({hostile(0, 1, 4, nan, 1), hostile(0, 1, 4, inf, 1), hostile(0, 1, 4, -inf, 1),
                   hostile(0, 1, 4, -120, 1), hostile(0, 1, 4, 0, 1), hostile(0, 1, 4, huge, 1),
                   hostile(0, 1, 4, 1e-300, 1)})},
        {"bar NaN, inf, negative, huge",
         messages({hostile(nan, 1, 4, 120, 1), hostile(inf, 1, 4, 120, 1),
                   hostile(-1e9, 1, 4, 120, 1), hostile(huge, 1, 4, 120, 1)})},
        {"barBeat NaN, inf, negative, huge",
         messages({hostile(0, nan, 4, 120, 1), hostile(0, -inf, 4, 120, 1),
                   hostile(0, -3, 4, 120, 1), hostile(0, huge, 4, 120, 1)})},
        {"speed NaN, inf, negative, huge",
         messages({hostile(0, 1, 4, 120, nan), hostile(0, 1, 4, 120, inf),
                   hostile(0, 1, 4, 120, -1), hostile(0, 1, 4, 120, huge)})},
        {"beatsPerBar NaN, zero, negative, huge",
         messages({hostile(0, 1, nan, 120, 1), hostile(0, 1, 0, 120, 1), hostile(0, 1, -4, 120, 1),
                   hostile(1, 1, huge, 120, 1)})},
        {"a huge tempo that is rolled at", Hostility([](Lv2Rig& rig) {
             for (int i = 0; i < 40; ++i) {
                 // The beats keep pace with the tempo: at 1e6 bpm a sample is 1e6 / (60 * 48000) =
                 // 0.347 beats, so each cycle starts about 177.8 beats after the one before.
                 rig.run(512, {playingAt(0, i * 512 * 1e6 / (60 * rate), 1e6)});
             }
         })},
        {"frame jumps of 2^62 either way", Hostility([twoTo62](Lv2Rig& rig) {
             // The step from -2^62 to 2^62 is 2^63, one more than a signed 64-bit integer can
             // hold. Each frame is sent in two cycles running, so the host also claims to roll
             // while its frame stands still.
             for (std::int64_t frame : {twoTo62, -twoTo62, twoTo62, std::int64_t{0}}) {
                 HostPosition p;
                 p.hostFrame = frame;
                 p.speed = 1.0;
                 rig.run(512, {p});
                 rig.run(512, {p});
             }
         })},
        {"numbers of the wrong types", raw([](RawSequence& s) {
             s.position(0, {{LV2_TIME__beatsPerMinute, LV2_ATOM__String, {'1', '2', '0', 0}, {}},
                            {LV2_TIME__bar, LV2_ATOM__Bool, bytesOf(std::int32_t{1}), {}},
                            {LV2_TIME__barBeat, LV2_ATOM__URID, bytesOf(std::uint32_t{7}), {}},
                            {LV2_TIME__speed, LV2_ATOM__Vector, bytesOf(std::uint64_t{1}), {}}});
             s.event(100, LV2_ATOM__Float, bytesOf(1.0f));
             s.event(200, LV2_ATOM__Object, bytesOf(std::uint64_t{0}));
         })},
        {"truncated numbers and objects", raw([](RawSequence& s) {
             s.position(0, {{LV2_TIME__beatsPerMinute, LV2_ATOM__Double, {1, 2}, {}},
                            {LV2_TIME__bar, LV2_ATOM__Long, {1}, {}},
                            {LV2_TIME__speed, LV2_ATOM__Float, {}, {}}});
             // The object really holds 56 bytes. A stated 4 does not cover its own 8-byte head,
             // and 20 ends inside the first property's head. A reader stepping by the stated size
             // then takes leftover bytes for the next event.
             s.position(10, {number(LV2_TIME__bar, 3), number(LV2_TIME__barBeat, 1)}, 4);
             s.position(20, {number(LV2_TIME__bar, 3), number(LV2_TIME__barBeat, 1)}, 20);
             s.event(30, LV2_ATOM__Object, {}, 0);
         })},
        {"sizes larger than the object and numbers larger than their type", raw([](RawSequence& s) {
             s.position(0, {{LV2_TIME__barBeat, LV2_ATOM__Double, bytesOf(1.0), 4000},
                            number(LV2_TIME__beatsPerMinute, 140)});
             // The Float carries 8 bytes instead of 4, and the object states 1000 bytes where 56
             // were written, more than the sequence has left.
             s.position(10,
                        {{LV2_TIME__beatsPerMinute,
                          LV2_ATOM__Float,
                          bytesOf(std::uint64_t{0x42f00000}),
                          {}},
                         number(LV2_TIME__speed, 1)},
                        1000);
         })},
        {"events out of order and beyond the block", raw([](RawSequence& s) {
             s.position(400, {number(LV2_TIME__bar, 1), number(LV2_TIME__barBeat, 0),
                              number(LV2_TIME__speed, 1)});
             s.position(100, {number(LV2_TIME__bar, 7), number(LV2_TIME__barBeat, 2)});
             s.position(-5000, {number(LV2_TIME__bar, 2), number(LV2_TIME__barBeat, 3)});
             s.position(100000, {number(LV2_TIME__bar, 9), number(LV2_TIME__barBeat, 1)});
             s.position(std::numeric_limits<std::int64_t>::max(), {number(LV2_TIME__bar, 5)});
         })},
        {"runs of no samples and runs longer than the largest block", Hostility([](Lv2Rig& rig) {
             rig.run(0, {playingAt(0, 3.0, 90.0)});
             rig.run(0);
             // The rig declared a largest block of 1024, which this run exceeds nearly 98 times
             // over. Its second position jumps back to beat 1 in mid-run, from about beat 8.6.
             rig.run(100000, {playingAt(0, 5.0, 150.0), playingAt(70000, 1.0, 150.0)});
             rig.run(0);
         })},
        {"no control input and no divide", Hostility([](Lv2Rig& rig) {
             for (int i = 0; i < 8; ++i) {
                 rig.runWithControl(512, nullptr);
             }
         })},
    };
    for (const auto& c : cases) {
        for (const auto& [plugin, activated] :
             {std::pair{0u, true}, std::pair{0u, false}, std::pair{1u, true}}) {
            const bool audio = plugin == 1;
            Lv2Rig rig(plugin, std::int32_t{1024}, rate);
            ::testing::internal::CaptureStderr();
            if (activated) {
                rig.activate();
            }
            // First come 41 cycles, 20992 samples, of ordinary rolling, so that the hostile input
            // meets a running clock. The position is sent once and the plug-in carries it on.
            rig.run(512, {playingAt(0, 0.0, 120.0)});
            for (int i = 0; i < 40; ++i) {
                rig.run(512);
            }
            c.act(rig);
            // Sane again: beat 20 at 120 bpm, a message every cycle.
            const std::size_t sane = rig.recorded[0].size();
            for (int i = 0; i < 200; ++i) {
                rig.run(512, {playingAt(0, 20.0 + i * 512 / perBeat, 120.0)});
            }
            // Ends the capture begun for this rig. googletest allows one at a time, so nothing may
            // leave the loop body between the two calls.
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
            expectSaneOutputs(rig, audio, c.what);
            // `origin` is the sample where beat 0 of the sane timeline would lie, often a negative
            // one. After a case of 8 cycles of 512, `sane` is 25088 and `origin` -454912; an edge
            // at 73088 is then pulse 528000 / 6000 = 88, right on beat 22.
            const double origin = static_cast<double>(sane) - 20.0 * perBeat;
            std::size_t seen = 0;
            for (std::size_t edge : rig.risingEdges(0)) {
                if (static_cast<double>(edge) < static_cast<double>(sane) + 2 * perBeat) {
                    continue;
                }
                const double pulses = (static_cast<double>(edge) - origin) / (perBeat / 4);
                EXPECT_LE(std::fabs(pulses - std::round(pulses)) * perBeat / 4, 1.0 + 1e-6)
                    << c.what << (activated ? "" : ", never activated") << ": edge at " << edge;
                ++seen;
            }
            // Without this count a silent output would pass the loop above. The 102400 sane
            // samples less 48000 leave 54400, or 9.07 pulses, so 9 or 10 edges are accepted.
            EXPECT_NEAR(static_cast<double>(seen), (200 * 512 - 2 * perBeat) / (perBeat / 4), 1.0)
                << c.what;
            EXPECT_EQ(rig.recorded[2].back(), audio ? 0.12f : 12.0f) << c.what;
            EXPECT_EQ(rig.recorded[3].back(), 1.0f) << c.what;
        }
    }
}

} // namespace
} // namespace tactorium::testing
