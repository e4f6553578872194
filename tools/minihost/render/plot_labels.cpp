#include "tools/minihost/render/plot_labels.h"

#include <iterator>

namespace tactorium::minihost {

// The spans placed lie apart in order, so only the two beside a new one can come near it.
bool LabelRow::fits(const LabelSpan& span) const {
    const auto after = spans.lower_bound(span.left);
    if (after != spans.end() && after->first < span.right + gap) {
        return false;
    }
    return after == spans.begin() || std::prev(after)->second + gap <= span.left;
}

bool LabelRow::place(const LabelSpan& span) {
    if (!fits(span)) {
        return false;
    }
    spans.emplace(span.left, span.right);
    return true;
}

std::vector<std::size_t> stackLabels(const std::vector<LabelSpan>& labels, double gap) {
    std::vector<LabelRow> rows;
    std::vector<std::size_t> placed;
    for (const LabelSpan& label : labels) {
        std::size_t row = 0;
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

} // namespace tactorium::minihost
