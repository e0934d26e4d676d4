#pragma once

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
constexpr std::string_view rawValue(TextInsertionResult result)
{
    switch (result) {
    case TextInsertionResult::insertedViaAccessibility:
        return "insertedViaAccessibility";
    case TextInsertionResult::pasted:
        return "pasted";
    case TextInsertionResult::copiedNeedsAccessibility:
        return "copiedNeedsAccessibility";
    case TextInsertionResult::copiedStaleTarget:
        return "copiedStaleTarget";
    case TextInsertionResult::failed:
        return "failed";
    }
    return {};
}

} // namespace lumora
