#pragma once

// Adapts a dictated text to the text before the insertion point. Pure functions, callable from any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/WritingStyle.hpp"
#include "ui/pages/ApplicationCategory.hpp"

namespace lumora::InsertionTailRules {

// Lower-cases the first letter when the insertion continues a sentence on the same line, unless the leading
// word is protected (compared ignoring case and diacritics), an acronym, or followed by ".".
std::string firstLetter(
    std::string_view text, std::string_view precedingText, std::set<std::string> const& protectedWords);

// Drops a single final full stop in messaging applications (up to 2 sentences) and for the casual styles
// (up to 10 sentences when casual, any number when very casual), unless the current line already holds a
// sentence end.
std::string finalPeriod(std::string_view text, std::string_view precedingText, WritingStyle style,
    std::optional<ApplicationCategory> category);

} // namespace lumora::InsertionTailRules
