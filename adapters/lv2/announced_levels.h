// The levels of the module's outputs over one window of the host's buffers, as its
// announcements say they hold.
//
// The module writes a level into its buffer for a while after each change and then stops,
// because the hosts it was made for keep a buffer's last level. An LV2 host keeps nothing, so
// every sample of every output is written here: up to each announced change the level held
// before it, and from the change on the level that the module wrote at the announced sample.
// The module writes into buffers of the adapter's own and the levels are kept here, so an
// output the host connects to nothing for a while, or to a buffer it shares, loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tactorium::lv2 {

class AnnouncedLevels {
  public:
    // Room for `outputs` outputs and windows of up to `maxLength` samples; false without the
    // memory for it. Allocates; nothing else does.
    bool allocate(std::size_t outputs, std::size_t maxLength);

    // Every output back to 0.0, the level of an output that has announced nothing.
    void reset();

    // Starts a window of `windowLength` samples (at most the capacity) whose first sample is at
    // sample time `windowStart`.
    void beginWindow(std::uint32_t windowStart, std::size_t windowLength) {
        start = windowStart;
        length = windowLength < capacity ? windowLength : capacity;
        if (noted) {
            clearChanges();
        }
    }

    // A change of `output` announced at sample time `time`. One outside the window, or not
    // later than the last one heard for the same output in this window, adds nothing: the
    // level read at the last one is the one that holds.
    void note(std::size_t output, std::uint32_t time);

    // Reads the level of each change from `written`, the module's buffers for the window one
    // after the other, output i's at written + i * stride, and writes every sample of the
    // window into each output's buffer in `out`, one for each output (index 0 is the window's
    // first sample; a null buffer is skipped), keeping the last level of each for the next
    // window. The module's writes in the window must be done.
    void write(const float* written, std::size_t stride, float* const out[]) {
        if (noted) {
            writeChanges(written, stride, out);
        } else if (length == 1) {
            // A host that runs one sample at a time.
            const float* const held = heldLevels.get();
            for (std::size_t output = 0; output < outputCount; ++output) {
                if (float* const buffer = out[output]; buffer != nullptr) {
                    buffer[0] = held[output];
                }
            }
        } else {
            writeHeld(out);
        }
    }

    // write(), but with `sampleOut`, one for each output and none null, as where a window of
    // one sample with no change is written: out[i] at its first sample, or a place nobody
    // reads for a null out[i]. The most common window then needs no test for each output.
    void write(const float* written, std::size_t stride, float* const out[],
               float* const sampleOut[]) {
        if (!noted && length == 1) {
            const float* const held = heldLevels.get();
            for (std::size_t output = 0; output < outputCount; ++output) {
                *sampleOut[output] = held[output];
            }
        } else {
            write(written, stride, out);
        }
    }

    float held(std::size_t output) const { return heldLevels[output]; }
    // Whether any output has a change in this window.
    bool anyChange() const { return noted; }
    // The window positions, increasing, of `output`'s changes in this window, those write()
    // reads the levels at: from one to the next the level is the same, and up to the first it
    // is the level held before the window. changeCountOf(output) of them.
    const std::uint32_t* changesOf(std::size_t output) const {
        return changes.get() + output * capacity;
    }
    std::size_t changeCountOf(std::size_t output) const { return changeCount[output]; }

  private:
    // write() for a window with changes, and for a longer one than a sample with none: every
    // output's held level throughout.
    void writeChanges(const float* written, std::size_t stride, float* const out[]);
    void writeHeld(float* const out[]) const;
    // No output has a change in the window any more.
    void clearChanges();

    std::size_t outputCount = 0;
    std::size_t capacity = 0;
    // Each output's window positions, increasing, from changes + output * capacity.
    std::unique_ptr<std::uint32_t[]> changes;
    std::unique_ptr<std::size_t[]> changeCount;
    std::unique_ptr<float[]> heldLevels;
    std::uint32_t start = 0;
    std::size_t length = 0;
    // Whether a change has been heard since the counts were last cleared: most windows hear
    // none, and then neither beginWindow nor write looks at the counts.
    bool noted = false;
};

} // namespace tactorium::lv2
