/*
 * Hosts one module instance and checks, call by call, what it does to its output buffers. start
 * has to come first, as it wires a guarded buffer to each output; process then refills the
 * buffers, makes the call, gathers what the module announced and compares that with what the
 * buffers hold. Faults go to a log owned by the caller and do not stop the run. Two things carry
 * over from call to call: the list of changes, and the samples and level each output still owes.
 */
#include "tools/minihost/validate/output_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tactorium::minihost {

namespace {

// Quiet NaNs with payloads of their own, so that a NaN the module writes is not taken for one.
constexpr std::uint32_t markerBits = 0x7FC0DEADu;
constexpr std::uint32_t guardBits = 0x7FC0FEEDu;

// Returns nullptr for a usable sample. Zero passes, as it is not subnormal, while 1e-40f is
// caught: it lies below the smallest normal float, about 1.18e-38.
const char* badness(float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return "infinite";
    }
    if (std::fpclassify(value) == FP_SUBNORMAL) {
        return "subnormal";
    }
    return nullptr;
}

} // namespace

OutputProbe::OutputProbe(PluginEntry entry, const ModuleDescription& module, FaultLog& faults,
                         std::string scenario)
    : instance(entry), module(module), faults(faults), scenario(std::move(scenario)) {
    // Creating the instance can already run module code, so a change to the control words is
    // collected here and not blamed on start.
    noteControlWords();
}

void OutputProbe::noteControlWords() {
    if (std::optional<std::string> change = instance.takeControlWordsChange()) {
        faults.note(OutputFault::ControlWords, [&] { return scenario + ": " + *change; });
    }
}

void OutputProbe::start(float sampleRate, std::int32_t blockLength, std::int32_t hostPinCount) {
    blockSize = blockLength;
    instance.pinCount = hostPinCount;
    hostkit::ModuleInstance& hosted = instance.getModule();
    hosted.bringUp(sampleRate, blockLength);
    outputs.clear();
    storage.clear();
    for (std::size_t k = 0; k < hosted.getOutputCount(); ++k) {
        outputs.push_back(hosted.outputPin(k));
        storage.emplace_back(static_cast<std::size_t>(blockLength), markerBits, guardBits);
        hosted.connectOutput(k, storage[k].bufferFor(0));
    }
    // Nothing is owed before the first announcement, so samples left unwritten until then are no
    // fault.
    owed.assign(outputs.size(), 0);
    owedBits.assign(outputs.size(), 0);
    noteControlWords();
}

void OutputProbe::process(hostkit::TransportDriver& transport, std::int32_t offset,
                          std::uint32_t count) {
    // Old samples must go before the call, or a value left from the last one would pass for a
    // fresh write.
    for (hostkit::GuardedBuffer& buffer : storage) {
        buffer.reset();
    }
    // Both clocks are read before the call, so that they name its first sample.
    const std::uint64_t hostSample = transport.getHostSample();
    const std::uint32_t callClock = instance.sampleClock();
    transport.call(offset, count);
    instance.keepHeard();
    noteControlWords();
    inspect(hostSample, offset, count, callClock);
}

void OutputProbe::inspect(std::uint64_t hostSample, std::int32_t offset, std::uint32_t count,
                          std::uint32_t callClock) {
    noteAnnouncements(hostSample, offset, count, callClock);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        inspectFrame(k, offset, count);
        inspectBlock(k, offset, count, callClock);
    }
}

std::string OutputProbe::where(std::size_t output) const {
    return scenario + ": pin " + std::to_string(outputs[output]);
}

void OutputProbe::noteAnnouncements(std::uint64_t hostSample, std::int32_t offset,
                                    std::uint32_t count, std::uint32_t callClock) {
    for (const Heard& heard : instance.heard) {
        if (heard.kind != Heard::Kind::Announcement) {
            continue;
        }
        if (!heard.insideBlock) {
            faults.note(OutputFault::AnnouncedOutside, [&] {
                return scenario + ": pin " + std::to_string(heard.pin) + " announced at sample " +
                       std::to_string(heard.time) + ", outside the block of " +
                       std::to_string(count) + " from " + std::to_string(callClock);
            });
            continue;
        }
        const auto output = std::find(outputs.begin(), outputs.end(), heard.pin);
        if (output != outputs.end()) {
            // Unsigned subtraction stays right when the 32-bit clock wraps: a call from 4294967290
            // and a change at 4 give 10 samples into the block.
            const std::uint32_t into = heard.time - callClock;
            const float level = storage[static_cast<std::size_t>(output - outputs.begin())].valueAt(
                static_cast<std::size_t>(offset) + into);
            changes.push_back({hostSample + into, heard.pin, level});
        }
    }
}

// Every word outside the block asked for must still hold its marker or guard.
void OutputProbe::inspectFrame(std::size_t k, std::int32_t offset, std::uint32_t count) {
    const hostkit::GuardedBuffer& buffer = storage[k];
    for (std::size_t word = 0; word < buffer.words(); ++word) {
        const std::int64_t position = buffer.positionOf(word);
        const bool guard = buffer.isGuardWord(word);
        // Half open: offset 100 and count 50 allow positions 100 to 149. A call of 0 samples
        // allows none, so every word must then be untouched.
        const bool inBlock =
            !guard && position >= offset && position < static_cast<std::int64_t>(offset) + count;
        // Compared as bits, since the patterns are NaNs and a NaN is unequal even to itself.
        const std::uint32_t bits = buffer.wordBits(word);
        if (guard && bits != guardBits) {
            faults.note(OutputFault::OutsideBlock, [&] {
                return where(k) + " overwrote a guard word at buffer position " +
                       std::to_string(position);
            });
        } else if (!guard && !inBlock && bits != markerBits) {
            faults.note(OutputFault::OutsideBlock, [&] {
                return where(k) + " wrote position " + std::to_string(position) +
                       ", outside the block " + std::to_string(offset) + " to " +
                       std::to_string(offset + static_cast<std::int64_t>(count) - 1);
            });
        }
    }
}

// Inside the block: no bad sample, and every sample owed since the last change written with
// the announced level.
void OutputProbe::inspectBlock(std::size_t k, std::int32_t offset, std::uint32_t count,
                               std::uint32_t callClock) {
    announced.clear();
    for (const Heard& heard : instance.heard) {
        if (heard.kind == Heard::Kind::Announcement && heard.insideBlock &&
            heard.pin == outputs[k]) {
            announced.push_back(heard.time - callClock);
        }
    }
    // The loop below walks this list once, forwards; an entry out of order would be missed and
    // hold up those behind it.
    std::sort(announced.begin(), announced.end());
    std::size_t nextAnnounced = 0;
    const hostkit::GuardedBuffer& buffer = storage[k];
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t time = callClock + n;
        const std::size_t position = static_cast<std::size_t>(offset) + n;
        const std::uint32_t bits = buffer.bitsAt(position);
        bool announcedHere = false;
        // A loop and not a single test, so that two announcements for the same sample are both
        // used up.
        while (nextAnnounced < announced.size() && announced[nextAnnounced] == n) {
            announcedHere = true;
            ++nextAnnounced;
        }
        if (announcedHere) {
            // The debt is a full block size whatever the count, and runs on into later calls: with
            // a block size of 512, a change at sample 500 of a 512-sample call leaves 12 samples
            // due here and 500 after it. A new change starts the debt afresh.
            owed[k] = blockSize;
            owedBits[k] = bits;
        }
        if (bits != markerBits) {
            if (const char* bad = badness(buffer.valueAt(position))) {
                faults.note(OutputFault::BadSample, [&] {
                    return where(k) + " wrote a " + bad + " sample at sample " +
                           std::to_string(time);
                });
            }
        }
        // Only owed samples are compared, and by bits, so going from 0.0 to -0.0 counts as a
        // change of level.
        if (owed[k] > 0) {
            if (bits == markerBits) {
                faults.note(OutputFault::NotWritten, [&] {
                    return where(k) + " left sample " + std::to_string(time) +
                           " unwritten after announcing a change";
                });
            } else if (bits != owedBits[k]) {
                faults.note(OutputFault::NotWritten, [&] {
                    return where(k) + " changed its level at sample " + std::to_string(time) +
                           " without announcing it";
                });
            }
            // Paid off even when the sample was wrong, so that one announcement is answered for
            // over one block size and no longer.
            --owed[k];
        }
    }
}

} // namespace tactorium::minihost
