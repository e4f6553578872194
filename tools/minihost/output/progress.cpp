/*
 * Draws one progress line by returning to its start and overwriting it. Each update passes a time
 * gate, then pads its text over what was drawn before. The destructor also erases the line, so the
 * stream must outlive the object.
 */
#include "tools/minihost/output/progress.h"

#include "tools/minihost/text/number_text.h"

#include <cstdio>
#include <ostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

// A run shorter than this shows nothing; a longer one is redrawn at this interval.
constexpr std::chrono::milliseconds firstDelay{500};
constexpr std::chrono::milliseconds interval{200};

} // namespace

bool standardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

Progress::Progress(std::ostream& err, bool shown, std::string prefix)
    : err(err), shown(shown), prefix(std::move(prefix)), start(std::chrono::steady_clock::now()),
      last(start) {}

Progress::~Progress() {
    finish();
}

void Progress::update(double done, double total, const std::string& words) {
    if (!shown) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // `last` begins equal to `start`, so the first delay alone decides the first drawing; after
    // one at 500 ms, a call at 600 ms is dropped.
    if (now - start < firstDelay || now - last < interval) {
        return;
    }
    last = now;
    const double share = total > 0.0 ? done / total : 0.0;
    std::string line = prefix + formatFixed(share * 100.0, 0) + "%  " + words;
    const std::size_t length = line.size();
    // After a 20-character line, a 17-character one gets 3 spaces to cover the old tail; `width`
    // then becomes 17, the cells beyond being blank.
    if (length < width) {
        line.append(width - length, ' ');
    }
    width = length;
    err << '\r' << line << std::flush;
    drawn = true;
}

void Progress::finish() {
    if (drawn) {
        err << '\r' << std::string(width, ' ') << '\r' << std::flush;
        drawn = false;
    }
}

} // namespace tactorium::minihost
