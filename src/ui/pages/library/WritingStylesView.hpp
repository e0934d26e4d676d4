#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The writing styles page: a link to the transforms, the current application's own style switch, the seven style
// cards marking the style that applies, and the writing samples with their editor. Reads and changes the model of
// the environment only.
struct WritingStylesView {
    ui::State<std::string> sampleTitle;
    ui::State<std::string> sampleText;

    ui::View body() const;

    // Maximal runs of characters other than white space and line breaks.
    static std::size_t wordCount(std::string_view text);
};

} // namespace lumora
