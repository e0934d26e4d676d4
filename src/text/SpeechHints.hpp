#pragma once

// Speech hints handed to the recogniser, and removal of hints that a recogniser recites instead of transcribing.
// Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/FocusedTextContext.hpp"

namespace lumora {

// The first 75 candidates, then (when `includeFieldContext` is on) the words of 3 characters or more around the
// caret; each trimmed, cleaned of foreign scripts for `language`, at most 100 characters, without duplicates
// ignoring case; at most 100 hints.
std::vector<std::string> contextualSpeechHints(std::vector<std::string> const& candidates,
    std::optional<FocusedTextContext> const& context, bool includeFieldContext, std::string_view language);

// The transcript without a leading recital of the hints: an ordered run of at least 3 hint words that is long
// (more than 7 words) or makes half the transcript, and the hint words that follow it in any order.
std::string stripEchoedSpeechHints(std::string_view transcript, std::vector<std::string> const& hints);

} // namespace lumora
