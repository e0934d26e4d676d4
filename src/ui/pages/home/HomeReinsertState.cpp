/*
 * Compares the last entry's text with the current transcript, both trimmed, to decide what may be
 * copied and inserted again.
 */
#include "ui/pages/home/HomeReinsertState.hpp"

#include "platform/text/TextFolding.hpp"

namespace lumora {

HomeReinsertState::HomeReinsertState(std::optional<std::string> const& lastText, std::string const& transcript)
{
    auto const last = lastText ? text::trimmingWhitespaceAndNewlines(*lastText) : std::string();
    // A missing or blank last text leaves both flags false and gives no hint.
    if (last.empty())
        return;
    hasText = true;
    auto const current = text::trimmingWhitespaceAndNewlines(transcript);
    if (!current.empty() && current == last) {
        enabled = true;
        return;
    }
    hintKey = "home.reinsert.bufferGone";
}

} // namespace lumora
