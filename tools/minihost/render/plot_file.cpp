/*
 * Draws the output levels of a run as one PNG picture: a lane for each trace, stacked over a
 * shared time axis, with the host's beat grid and the scheduled changes marked across them. Frame
 * turns samples into horizontal pixels for every layer, which is what keeps them aligned. The
 * change labels are laid out before the real surface exists, because the number of their rows sets
 * its height. The layers are then painted back to front and the PNG is streamed into the caller's
 * OutputFile. Without cairo, the same two functions only report that plots are not available.
 */
#include "tools/minihost/render/plot_file.h"

#include "tools/minihost/render/plot_labels.h"
#include "tools/minihost/render/plot_title.h"
#include "tools/minihost/text/number_text.h"

#if MINIHOST_WITH_PNG
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>

namespace tactorium::minihost {

#if MINIHOST_WITH_PNG

namespace {

constexpr int width = 1600;
constexpr int laneHeight = 150;
constexpr int laneGap = 34;
// The least distance between two marks of a lane's scale, in pixels.
constexpr double markGap = 11.0;
// The margins hold text: lane names and scale figures end left of `left`, and the title, the
// caption and the grid labels stand above `top`.
constexpr double left = 150.0;
constexpr double right = 30.0;
constexpr double top = 86.0;
constexpr double bottom = 46.0;
constexpr int beatsPerBar = 4;
constexpr double labelGap = 6.0;
constexpr double changeSize = 10.0;
constexpr double changeRowHeight = 15.0;

struct Colour {
    double r, g, b;
};

// The lane number is taken modulo 4 to choose one of these, so that 4 must change with the number
// of entries.
const Colour traceColours[] = {
    {0.13, 0.38, 0.75}, {0.80, 0.30, 0.10}, {0.15, 0.55, 0.30}, {0.50, 0.30, 0.65}};
const Colour changeColour = {0.85, 0.45, 0.0};

// Rows of change labels under the time axis.
double changeRows(const std::vector<std::size_t>& rows) {
    // The highest row index plus one, so rows 0, 2, 1 give 3, and no labels give 0 and add no
    // height.
    std::size_t count = 0;
    for (std::size_t row : rows) {
        count = std::max(count, row + 1);
    }
    return static_cast<double>(count);
}

// Maps a sample to a pixel: with a plotWidth of 1420, sample 0 lies at 150 and the end of the run
// at 1570. `samples` must not be zero, since it divides.
struct Frame {
    double plotWidth;
    double samples;
    double x(double sample) const { return left + sample / samples * plotWidth; }
};

struct GridLine {
    // Fractional, because a whole beat need not fall on a whole sample.
    double sample;
    long long beat;
};

std::vector<GridLine> beatGrid(const RenderLog& log, std::uint64_t end) {
    std::vector<GridLine> lines;
    for (const TransportStretch& stretch : log.stretches) {
        // Stopping here relies on the stretches being in order of their start.
        if (stretch.start >= end) {
            break;
        }
        if (!stretch.timeline.getRunning()) {
            continue;
        }
        const std::uint64_t last = std::min(stretch.end, end);
        // Starts at the first whole beat at or after the stretch's start. The end is exclusive, so
        // two stretches that join on a beat do not both list it. With 24000 samples to a beat, a
        // stretch that starts at sample 1000 on beat 2.5 has beat 3 at 1000 + 0.5 * 24000 = 13000.
        for (double beat = std::ceil(stretch.timeline.beatAt(stretch.start));
             beat < stretch.timeline.beatAt(last); beat += 1.0) {
            const double sample =
                static_cast<double>(stretch.start) +
                (beat - stretch.timeline.beatAt(stretch.start)) / stretch.timeline.beatsPerSample();
            lines.push_back({sample, static_cast<long long>(beat)});
        }
    }
    return lines;
}

// `y` is the baseline. `alignX` is the share of the width that lies left of `x`: 0 starts the
// words there, 0.5 centres them, 1 ends them there. The colour is whatever source the caller set
// last.
void text(cairo_t* cr, double x, double y, const std::string& words, double size, bool bold,
          double alignX = 0.0) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, words.c_str(), &extents);
    cairo_move_to(cr, x - alignX * extents.x_advance, y);
    cairo_show_text(cr, words.c_str());
}

// Must select the same face, weight and size as text(), or the spans reserved for labels would not
// match the words drawn.
double textWidth(cairo_t* cr, const std::string& words, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, words.c_str(), &extents);
    return extents.x_advance;
}

// Bars counted from 1 at beat 0, as a host shows them.
long long barNumber(long long beat) {
    // Division truncates towards zero, so beats before 0 need their own branch: beat 4 gives bar
    // 2, beats -4 to -1 all give bar 0, and beat -5 gives bar -1.
    return (beat >= 0 ? beat / beatsPerBar : (beat + 1) / beatsPerBar - 1) + 1;
}

// The grid lines, then their labels in one row: every bar's first, "bar N (beat B)" where
// that fits and "bar N" where only that does, then the beat numbers wherever they still fit.
// A line that falls on the pixel of the one before is drawn once, a bar's line before a beat's.
void drawGrid(cairo_t* cr, const Frame& frame, const std::vector<GridLine>& grid, double height) {
    double drawnX = -1.0;
    bool drawnBar = false;
    for (const GridLine& line : grid) {
        const bool bar = line.beat % beatsPerBar == 0;
        // The half pixel puts a thin upright line on the middle of a pixel column instead of
        // smearing it over two. As each x is a rounded number plus the same half, comparing them
        // with == is exact.
        const double x = std::round(frame.x(line.sample)) + 0.5;
        if (x == drawnX && (drawnBar || !bar)) {
            continue;
        }
        drawnX = x;
        drawnBar = bar;
        cairo_set_source_rgb(cr, bar ? 0.55 : 0.82, bar ? 0.55 : 0.82, bar ? 0.58 : 0.85);
        cairo_set_line_width(cr, bar ? 1.4 : 1.0);
        if (!bar) {
            const double dashes[] = {4.0, 3.0};
            cairo_set_dash(cr, dashes, 2, 0.0);
        }
        cairo_move_to(cr, x, top - 8.0);
        cairo_line_to(cr, x, height - bottom + 4.0);
        cairo_stroke(cr);
        // Dashes stay set in the context, so without this the next bar line would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    LabelRow row(labelGap);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
    // 1570 + 30 = 1600, the picture's own edge: a label may run into the right margin but not past
    // it.
    const double plotRight = frame.x(frame.samples) + right;
    // Both passes use the same row, so their order is what gives bars priority over beat numbers.
    for (const bool bars : {true, false}) {
        for (const GridLine& line : grid) {
            if ((line.beat % beatsPerBar == 0) != bars) {
                continue;
            }
            const double x = std::round(frame.x(line.sample)) + 3.5;
            const std::string shortText =
                bars ? "bar " + std::to_string(barNumber(line.beat)) : std::to_string(line.beat);
            const std::string longText = shortText + "  (beat " + std::to_string(line.beat) + ")";
            const double size = bars ? 12.0 : 10.0;
            for (const std::string& words :
                 bars ? std::vector<std::string>{longText, shortText} : std::vector{shortText}) {
                const LabelSpan span{x, x + textWidth(cr, words, size, bars)};
                // The edge is tested first, so a label that would be cut off is never offered to
                // the row. If no wording fits, the line stays without a label.
                if (span.right <= plotRight && row.place(span)) {
                    text(cr, x, top - 12.0, words, size, bars);
                    break;
                }
            }
        }
    }
}

struct ChangeMark {
    double x;
    std::string words;
};

// The scheduled changes inside the picture, at their samples.
std::vector<ChangeMark> changeMarks(const RenderLog& log, const Frame& frame) {
    std::vector<ChangeMark> marks;
    for (const AppliedChange& change : log.applied) {
        // A change at or after the end of the run gets no mark, and so no label row.
        if (static_cast<double>(change.sample) < frame.samples) {
            marks.push_back(
                {std::round(frame.x(static_cast<double>(change.sample))) + 0.5, change.words});
        }
    }
    return marks;
}

// One span for each mark, in the same order, as drawChanges looks up a mark's row by its index.
std::vector<LabelSpan> changeSpans(cairo_t* cr, const std::vector<ChangeMark>& marks) {
    std::vector<LabelSpan> spans;
    for (const ChangeMark& mark : marks) {
        // The 3 pixels before the words match the offset at which drawChanges writes them.
        spans.push_back({mark.x - 2.0, mark.x + 3.0 + textWidth(cr, mark.words, changeSize, true)});
    }
    return spans;
}

// A line across every lane at each change, and its words in rows under the time axis.
void drawChanges(cairo_t* cr, const std::vector<ChangeMark>& marks,
                 const std::vector<std::size_t>& rows, double height) {
    // Undoes writePlot's sum for the height to find the time axis again. Two lanes end at 420 and
    // two label rows make the height 420 + 46 + 30 = 496, so the axis is 496 - 46 - 30 + 6 = 426,
    // as drawTimeAxis is given. Change both together.
    const double axis = height - bottom - changeRows(rows) * changeRowHeight + 6.0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const double labelTop = axis + 32.0 + static_cast<double>(rows[i]) * changeRowHeight;
        cairo_set_source_rgb(cr, changeColour.r, changeColour.g, changeColour.b);
        cairo_set_line_width(cr, 1.2);
        const double dashes[] = {2.0, 2.0};
        cairo_set_dash(cr, dashes, 2, 0.0);
        cairo_move_to(cr, marks[i].x, top - 4.0);
        cairo_line_to(cr, marks[i].x, axis);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        // Below the time axis's own labels, down to the change's words.
        cairo_move_to(cr, marks[i].x, axis + 22.0);
        cairo_line_to(cr, marks[i].x, labelTop + 2.0);
        cairo_stroke(cr);
        text(cr, marks[i].x + 3.0, labelTop + 2.0, marks[i].words, changeSize, true);
    }
}

void drawTrace(cairo_t* cr, const Frame& frame, const PlotTrace& trace, double laneTop,
               const std::string& name, const Colour& colour) {
    const std::vector<PlotStep>& steps = trace.getSteps();
    // Starting both at 0 keeps zero on the scale: levels between 0.5 and 1 are drawn against 0 to
    // 1.
    float lowest = 0.0f;
    float highest = 0.0f;
    for (const PlotStep& step : steps) {
        // One infinite level would otherwise flatten everything else in the lane.
        if (std::isfinite(step.level)) {
            lowest = std::min(lowest, step.level);
            highest = std::max(highest, step.level);
        }
    }
    // A trace that is 0 throughout has no range; 1.0 avoids dividing by zero and puts its line at
    // the bottom.
    const double span = highest > lowest ? highest - lowest : 1.0;
    const double inner = laneHeight - 16.0;
    auto y = [&](float v) {
        // A level that is not finite is drawn at the bottom of the lane. On a scale of 0 to 1,
        // level 0.5 lies at laneTop + 8 + 134 * 0.5, or 75 pixels down.
        const double clamped = std::isfinite(v) ? v : lowest;
        return laneTop + 8.0 + inner * (1.0 - (clamped - lowest) / span);
    };

    const std::vector<PathPoint> outline = stepOutline(
        trace, [&](double sample) { return frame.x(sample); }, y);
    // Needs an outline of at least one point.
    cairo_move_to(cr, outline.front().x, outline.front().y);
    for (std::size_t i = 1; i < outline.size(); ++i) {
        cairo_line_to(cr, outline[i].x, outline[i].y);
    }
    const double end = outline.back().x;
    // cairo_fill consumes the path, so the open outline is copied before the area is closed along
    // the bottom. Stroking the copy afterwards draws the levels alone, without the area's sides
    // and base. The copy belongs to this function and must be destroyed.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_line_to(cr, end, y(lowest));
    cairo_line_to(cr, frame.x(0.0), y(lowest));
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, 0.16);
    cairo_fill(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    text(cr, left - 12.0, laneTop + laneHeight / 2.0 - 4.0, name, 14.0, true, 1.0);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.43);
    text(cr, left - 12.0, laneTop + laneHeight / 2.0 + 14.0,
         formatFloat(lowest) + " to " + formatFloat(highest), 11.0, false, 1.0);
    // Each level the lane holds marked on its scale, as long as the marks stay apart.
    cairo_set_line_width(cr, 1.0);
    // The gap is passed as a share of the drawn height: 11 / 134, about 0.08.
    for (float level : scaleMarks(trace, markGap / inner)) {
        cairo_move_to(cr, left - 3.0, std::round(y(level)) + 0.5);
        cairo_line_to(cr, left, std::round(y(level)) + 0.5);
        cairo_stroke(cr);
        text(cr, left - 5.0, y(level) + 4.0, formatFloat(level), 9.0, false, 1.0);
    }
}

void drawTimeAxis(cairo_t* cr, const Frame& frame, const RenderLog& log, double axis) {
    const double seconds = frame.samples / log.sampleRate;
    const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0};
    double step = steps[std::size(steps) - 1];
    for (double candidate : steps) {
        // Takes the finest step that gives at most 12 intervals: 10 seconds pass over 0.5 (20
        // intervals) and take 1.0 (10). Beyond 720 seconds none qualifies and the step stays at
        // 60.
        if (seconds / candidate <= 12.0) {
            step = candidate;
            break;
        }
    }
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.38);
    cairo_set_line_width(cr, 1.0);
    // Repeated addition drifts, and the small allowance keeps a last mark that lands just past the
    // end.
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
        const double x = std::round(frame.x(t * log.sampleRate)) + 0.5;
        cairo_move_to(cr, x, axis);
        cairo_line_to(cr, x, axis + 5.0);
        cairo_stroke(cr);
        // Rounding to milliseconds hides the same drift, so 0.30000000000000004 reads 0.3. Each
        // step is a whole number of milliseconds, so nothing is lost.
        text(cr, x, axis + 18.0, formatDouble(std::round(t * 1000.0) / 1000.0) + " s", 10.0, false,
             0.5);
    }
}

// cairo calls this with successive pieces of the PNG. `file` must be the very OutputFile pointer
// that writePlot passes. The answer is always success, so a failing status in writePlot comes from
// cairo itself.
cairo_status_t writeToFile(void* file, const unsigned char* data, unsigned int length) {
    static_cast<OutputFile*>(file)->write(data, length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool plotSupported() {
    return true;
}

// traces[i] must belong to the i-th audio output, and there may be no more traces than outputs.
// The first trace's length stands for the whole run. `error` is set only when the answer is false.
bool writePlot(OutputFile& file, const RenderLog& log, const std::vector<PlotTrace>& traces,
               std::string& error) {
    const std::vector<std::int32_t> outputs = log.module.audioOutputs();
    const int lanes = static_cast<int>(traces.size());
    const std::uint64_t samples = traces.empty() ? 0 : traces[0].getLength();
    // At least one sample, so that an empty run does not divide by zero in Frame::x.
    Frame frame{width - left - right, static_cast<double>(std::max<std::uint64_t>(samples, 1))};

    // The change labels' rows decide the picture's height: measured on a scratch surface.
    const std::vector<ChangeMark> marks = changeMarks(log, frame);
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    const std::vector<std::size_t> rows = stackLabels(changeSpans(measure, marks), labelGap);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    // There is one gap fewer than lanes: three lanes end at 86 + 450 + 68 = 604.
    const double lanesBottom = top + lanes * laneHeight + (lanes - 1) * laneGap;
    const int height = static_cast<int>(lanesBottom + bottom + changeRows(rows) * changeRowHeight);

    // A surface that cannot be made still comes back as an object in an error state, which the
    // write below reports, so it is not checked here.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    text(cr, left, 30.0, plotTitle(log, !marks.empty()), 18.0, true);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.43);
    text(cr, width - right, 52.0, "host beat grid: bars solid, beats dashed", 11.0, false, 1.0);

    // Lanes, then the grid over them, then the traces over the grid.
    for (int lane = 0; lane < lanes; ++lane) {
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.975);
        cairo_rectangle(cr, left, top + lane * (laneHeight + laneGap), frame.plotWidth, laneHeight);
        cairo_fill(cr);
    }
    // Given the height without the change rows, so the grid lines stop 4 pixels below the lanes
    // rather than running through the labels.
    drawGrid(cr, frame, beatGrid(log, samples), lanesBottom + bottom);
    for (int lane = 0; lane < lanes; ++lane) {
        const double laneTop = top + lane * (laneHeight + laneGap);
        const std::string name = log.module.pins[outputs[lane]].name;
        drawTrace(cr, frame, traces[lane], laneTop, name, traceColours[lane % 4]);
    }
    drawTimeAxis(cr, frame, log, lanesBottom + 6.0);
    drawChanges(cr, marks, rows, height);

    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeToFile, &file);
    // The status is a plain value, so the surface can be released before the check, on both ways
    // out.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot draw " + file.getName() + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

#else

bool plotSupported() {
    return false;
}

// Leaves the file untouched.
bool writePlot(OutputFile&, const RenderLog&, const std::vector<PlotTrace>&, std::string& error) {
    error = "this build of minihost draws no PNG files (built without cairo)";
    return false;
}

#endif

} // namespace tactorium::minihost
