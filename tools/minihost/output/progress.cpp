#include "tools/minihost/output/progress.h"

#include "tools/minihost/text/number_text.h"

#include <cstdio>
#include <ostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace minihost {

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
    : err_(err), shown_(shown), prefix_(std::move(prefix)),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
    finish();
}

void Progress::update(double done, double total, const std::string& words) {
    if (!shown_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < firstDelay || now - last_ < interval) {
        return;
    }
    last_ = now;
    const double share = total > 0.0 ? done / total : 0.0;
    std::string line = prefix_ + formatFixed(share * 100.0, 0) + "%  " + words;
    const std::size_t length = line.size();
    if (length < width_) {
        line.append(width_ - length, ' ');
    }
    width_ = length;
    err_ << '\r' << line << std::flush;
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) {
        err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        drawn_ = false;
    }
}

} // namespace minihost
