/*
 * Assigns each label, in the order given, to the first row where it keeps the gap from those
 * already there.
 */
#include "tools/minihost/plot_labels.h"

#include <algorithm>

namespace minihost {

bool LabelRow::fits(const LabelSpan& span) const {
    return std::none_of(spans_.begin(), spans_.end(), [&](const LabelSpan& placed) {
        // Strict comparisons let labels exactly gap_ apart share a row: with gap_ 2, one ending at
        // 10 admits one starting at 12.
        return span.left < placed.right + gap_ && placed.left < span.right + gap_;
    });
}

bool LabelRow::place(const LabelSpan& span) {
    if (!fits(span)) {
        return false;
    }
    spans_.push_back(span);
    return true;
}

std::vector<std::size_t> stackLabels(const std::vector<LabelSpan>& labels, double gap) {
    std::vector<LabelRow> rows;
    std::vector<std::size_t> placed;
    for (const LabelSpan& label : labels) {
        std::size_t row = 0;
        // A successful place has already added the label, so only one that every row refused needs
        // a new row.
        while (row < rows.size() && !rows[row].place(label)) {
            ++row;
        }
        if (row == rows.size()) {
            rows.emplace_back(gap);
            rows.back().place(label);
        }
        placed.push_back(row);
    }
    return placed;
}

} // namespace minihost
