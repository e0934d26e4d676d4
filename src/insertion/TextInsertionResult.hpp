#pragma once

#include <optional>
#include <string_view>

namespace lumora {

// The outcome of one insertion attempt.
enum class TextInsertionResult {
    insertedViaAccessibility, // written into the focused field through Accessibility
    pasted, // typed or pasted into the target
    copiedNeedsAccessibility, // only copied: Accessibility is not granted
    copiedStaleTarget, // only copied: the focus left the captured field or application
    failed,
};

// The case name, as history entries and usage events store it.
std::string_view rawValue(TextInsertionResult result);
// The case of an exact case name; nothing for an absent or any other text.
std::optional<TextInsertionResult> textInsertionResultFromCaseName(std::optional<std::string_view> caseName);

} // namespace lumora
