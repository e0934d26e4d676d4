#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"
#include "text/WordDiff.hpp"

namespace lumora {

// How a transformation changed a text, word by word: a summary of the words removed and added, the runs as a
// flow (inserted words underlined in the accent colour, removed ones struck through) and a legend.
struct TransformationDiffView {
    std::vector<TextDiffSegment> segments;
    std::int64_t added = 0;
    std::int64_t removed = 0;

    // The removed part first, then the added one, joined by " · "; counts in plain digits.
    static std::string summaryText(std::int64_t added, std::int64_t removed);
    static std::string segmentAccessibilityLabel(TextDiffSegment::Kind kind, std::string const& text);

    ui::View body() const;
};

} // namespace lumora
