#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/accessibility/Accessibility.hpp"
#include "system/DesktopAccess.hpp"
#include "system/FocusedTextContext.hpp"

namespace lumora {

// The field that had the keyboard focus when a dictation (or a transform of the selection) began: its snapshot and
// its element, kept for that dictation and never refreshed; the checks compare the live field with the snapshot.
// Every failure is a false or absent answer. Main thread only.
class FocusedTextTarget {
public:
    // The frontmost application's focused, editable, non-secure field; nothing when there is none or it is this
    // application's own.
    static std::shared_ptr<FocusedTextTarget> captureFocusedField(DesktopAccess desktop);

    FocusedTextContext const context;
    appkit::ProcessIdentifier const processIdentifier;
    accessibility::Element const element;

    // The target's process is in front and its focused element is still this one.
    bool isStillFocused() const;
    // The same without asking which application is in front.
    bool isFocusedInTargetApplication() const;
    // Still focused, and the selection is the captured one.
    bool isSelectionUnchanged() const;
    // The field's current selection, read through Accessibility; nothing when it cannot be read.
    std::optional<accessibility::Range> selectedTextRange() const;

    // Sets the field's selected text, then reads the field back: it must have changed and hold the text, letter case
    // aside (many accept the call and change nothing; some capitalise what they are given).
    bool writeSelectedText(std::string_view text) const;
    // Whether the field's text holds `text` from the captured location; true when its text cannot be read.
    bool holdsTextAtCapturedLocation(std::string_view text) const;
    // Types into the field while its application is in front. False for an empty text. `typedBytes`, when given,
    // receives how much of the text was typed (all of it on success, a prefix when typing stopped part-way).
    bool typeText(std::string_view text, std::size_t* typedBytes = nullptr) const;
    // A caret, still where it was captured, in a field whose selected text and range can both be set.
    bool canInsertLive() const;
    // Replace the text inserted so far from the captured location (`previous`) with `text`: through Accessibility,
    // or by Backspaces for what changed and typing the rest. False, changing nothing, when the user moved the
    // caret; when `previous` is still selected, the keyboard update first collapses the selection after it, so
    // that no Backspace ever lands on a selection.
    bool replaceInsertedText(std::string_view text, std::string_view previous) const;
    bool retypeInsertedText(std::string_view text, std::string_view previous) const;

private:
    FocusedTextTarget(DesktopAccess desktop, FocusedTextContext context, appkit::ProcessIdentifier pid,
        accessibility::Element element);

    bool isFrontmost() const;
    bool focusedIn(accessibility::Element application) const;
    // The current range when it is (L, P) or (L + P, 0).
    std::optional<accessibility::Range> insertedRange(std::string_view previous) const;

    DesktopAccess desktop_;
};

} // namespace lumora
