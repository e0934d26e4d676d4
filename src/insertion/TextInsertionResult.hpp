#pragma once

namespace lumora {

// The outcome of one insertion attempt.
enum class TextInsertionResult {
    insertedViaAccessibility, // written into the focused field through Accessibility
    pasted, // typed or pasted into the target
    copiedNeedsAccessibility, // only copied: Accessibility is not granted
    copiedStaleTarget, // only copied: the focus left the captured field or application
    failed,
};

} // namespace lumora
