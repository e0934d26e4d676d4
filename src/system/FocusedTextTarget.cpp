/*
 * Captures the focused text field of the frontmost application as a snapshot plus a live element,
 * then writes text into that field. The capture reads the selection, the text around it and the
 * page address once. Later calls compare the live focus and selection with that snapshot before
 * they act. Text goes in either through Accessibility attributes or through synthetic keystrokes,
 * and the live updates replace what was inserted earlier from the captured location. Those updates
 * depend on the caller passing exactly the text it inserted last.
 */
#include "system/FocusedTextTarget.hpp"

#include <algorithm>

#include "account/detail/URLParts.hpp"
#include "platform/accessibility/Utf16.hpp"
#include "platform/appkit/Workspace.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "system/AccessibilityReaders.hpp"
#include "system/SyntheticTyping.hpp"

namespace lumora {

namespace ax = accessibility::attribute;
using accessibility::Element;
using accessibility::Range;

namespace {

// The document is searched for on the field and at most this many elements in all, ancestors included.
constexpr int documentSearchDepth = 12;

bool isWebTargetScheme(std::optional<std::string> const& scheme) { return scheme == "https" || scheme == "http"; }

// Accepts an attribute answered either as an address or as plain text, and returns it unaltered
// when its scheme is http or https. Other schemes give nothing, so the search in findDocumentURL
// goes on.
std::optional<std::string> webAddress(accessibility::Accessibility& ax, Element element, char const* attribute)
{
    auto const answer = ax.copyAttributeValue(element, attribute);
    if (!answer.ok()) {
        return std::nullopt;
    }
    std::string const* text = nullptr;
    if (auto const* address = std::get_if<accessibility::Address>(&answer.value)) {
        text = &address->absoluteString;
    } else {
        text = std::get_if<std::string>(&answer.value);
    }
    if (!text) {
        return std::nullopt;
    }
    auto const parts = detail::URLParts::parse(*text);
    return parts && isWebTargetScheme(parts->scheme) ? std::optional(*text) : std::nullopt;
}

// Climbs from the field through its parents and returns the first web address found, so the
// nearest element wins and, on one element, the url attribute comes before the document one. The
// limit counts the field itself: at 12, up to 11 ancestors are examined. It also ends the climb if
// the parent chain never does.
std::optional<std::string> findDocumentURL(accessibility::Accessibility& ax, Element start)
{
    std::optional<Element> element = start;
    for (int examined = 0; element && examined < documentSearchDepth; ++examined) {
        for (char const* attribute : { ax::url, ax::document }) {
            if (auto address = webAddress(ax, *element, attribute)) {
                return address;
            }
        }
        element = copyElementAttribute(ax, *element, ax::parent);
    }
    return std::nullopt;
}

std::string firstCharacters(std::string_view text, std::size_t count)
{
    // Cutting by characters rather than bytes keeps a multi-byte character from being split. The
    // min keeps the slice inside a text shorter than the limit.
    text::CharacterView const characters(text);
    return std::string(characters.slice(0, std::min(count, characters.count())));
}

} // namespace

FocusedTextTarget::FocusedTextTarget(
    DesktopAccess desktop, FocusedTextContext context, appkit::ProcessIdentifier pid, Element element)
    : context(std::move(context))
    , processIdentifier(pid)
    , element(element)
    , desktop_(desktop)
{
}

std::shared_ptr<FocusedTextTarget> FocusedTextTarget::captureFocusedField(DesktopAccess desktop)
{
    auto& ax = desktop.accessibility;
    if (!ax.isProcessTrusted()) {
        return nullptr;
    }
    auto const frontmost = desktop.workspace.frontmostApplication();
    if (!frontmost || frontmost->bundleIdentifier() == desktop.workspace.currentApplication()->bundleIdentifier()) {
        return nullptr;
    }
    auto const pid = frontmost->processIdentifier();
    auto const field = copyElementAttribute(ax, ax.applicationElement(pid), ax::focusedUIElement);
    if (!field) {
        return nullptr;
    }
    auto const subrole = copyStringAttribute(ax, *field, ax::subrole);
    // This test comes before the selection or any text is requested, so a field with the secure
    // subrole is left unread.
    if (subrole == "AXSecureTextField") {
        return nullptr;
    }
    auto const selection = copyRangeAttribute(ax, *field, ax::selectedTextRange);
    if (!selection) {
        return nullptr;
    }
    // Either attribute being settable is enough to capture a field. writeSelectedText and
    // canInsertLive ask for more: both need the selected text itself to be settable.
    if (!isAttributeSettable(ax, *field, ax::selectedText) && !isAttributeSettable(ax, *field, ax::value)) {
        return nullptr;
    }

    FocusedTextContext context;
    context.selectedText = firstCharacters(
        copyStringAttribute(ax, *field, ax::selectedText).value_or(""), FocusedTextContextService::selectionLimit);
    auto const count = ax.copyAttributeValue(*field, ax::numberOfCharacters);
    auto const* reported = count.ok() ? std::get_if<std::int64_t>(&count.value) : nullptr;
    // Offsets are in UTF-16 units. With a selection of 10 units at 600 in a field of 1000, L is
    // 600 and E is 610. The prefix starts at 88 and is 512 long, the suffix is the 390 units after
    // 610, and isFullyCaptured is false because 88 units before the prefix were left out.
    std::int64_t const L = selection->location;
    std::int64_t const E = L + selection->length;
    // Without a reported length the text is taken to end at the selection, which makes the suffix
    // length zero.
    std::int64_t const total = reported ? *reported : E;
    std::int64_t const C = FocusedTextContextService::contextLimit;
    std::int64_t const prefixStart = std::max<std::int64_t>(L - C, 0);
    std::int64_t const prefixLength = std::max<std::int64_t>(L - prefixStart, 0);
    std::int64_t const after = total - E;
    // A reported length smaller than E makes `after` negative; the inner max turns that into an
    // empty suffix.
    std::int64_t const suffixLength = std::min(std::max<std::int64_t>(after, 0), C);

    context.application = { frontmost->localizedName().value_or("Application"), frontmost->bundleIdentifier() };
    context.prefix = stringForRange(ax, *field, prefixStart, prefixLength).value_or("");
    context.suffix = stringForRange(ax, *field, E, suffixLength).value_or("");
    context.selectionRange = { selection->location, selection->length };
    context.isEditable = true;
    context.documentURL = findDocumentURL(ax, *field);
    context.isFullyCaptured = L - C <= 0 && after <= C;
    context.fieldKind = focusedFieldKind(subrole);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<FocusedTextTarget>(new FocusedTextTarget(desktop, std::move(context), pid, *field));
}

bool FocusedTextTarget::isFrontmost() const
{
    auto const frontmost = desktop_.workspace.frontmostApplication();
    return frontmost && frontmost->processIdentifier() == processIdentifier;
}

bool FocusedTextTarget::focusedIn(Element application) const
{
    // The optional read here equals `element` only when it holds a value, so an unreadable focus
    // answers false.
    return copyElementAttribute(desktop_.accessibility, application, ax::focusedUIElement) == element;
}

bool FocusedTextTarget::isStillFocused() const
{
    auto& ax = desktop_.accessibility;
    return ax.isProcessTrusted() && isFrontmost() && focusedIn(ax.applicationElement(processIdentifier));
}

bool FocusedTextTarget::isFocusedInTargetApplication() const
{
    auto& ax = desktop_.accessibility;
    return ax.isProcessTrusted() && focusedIn(ax.applicationElement(processIdentifier));
}

bool FocusedTextTarget::isSelectionUnchanged() const
{
    auto const range = copyRangeAttribute(desktop_.accessibility, element, ax::selectedTextRange);
    return isStillFocused() && range
        && *range == Range { context.selectionRange.location, context.selectionRange.length };
}

std::optional<Range> FocusedTextTarget::selectedTextRange() const
{
    return copyRangeAttribute(desktop_.accessibility, element, ax::selectedTextRange);
}

bool FocusedTextTarget::writeSelectedText(std::string_view text) const
{
    auto& ax = desktop_.accessibility;
    if (text.empty() || !isFocusedInTargetApplication() || !isAttributeSettable(ax, element, ax::selectedText)) {
        return false;
    }
    // What can be read before and after the write decides the proof. A readable value afterwards
    // must contain the text and, if there was one before, differ from it. A value readable only
    // before counts as failure. When neither is readable, the selected text decides.
    auto const before = copyStringAttribute(ax, element, ax::value);
    if (ax.setAttributeValue(element, ax::selectedText, std::string(text)) != accessibility::AXError::success) {
        return false;
    }
    auto const after = copyStringAttribute(ax, element, ax::value);
    if (after) {
        // Read back: the field holds the text, and an unchanged one held it already, so it proves nothing. Letter
        // case is the field's to change (it may capitalise a sentence's start): the written text is there then.
        return (!before || *after != *before)
            && (after->find(text) != std::string::npos
                || text::containsInsensitive(*after, text, text::Folding::caseOnly));
    }
    if (before) {
        return false; // its text can no longer be read back
    }
    // A field that never shows its value: the selection is the only sign left.
    auto const selectedAfter = copyStringAttribute(ax, element, ax::selectedText);
    return selectedAfter && !selectedAfter->empty();
}

bool FocusedTextTarget::holdsTextAtCapturedLocation(std::string_view text) const
{
    auto const value = copyStringAttribute(desktop_.accessibility, element, ax::value);
    if (!value) {
        return true; // nothing to read back: taken on trust
    }
    // The captured location counts UTF-16 units, so both texts are converted before indexing. An
    // emoji outside the basic plane takes four bytes in UTF-8 but two units here, and byte offsets
    // would drift after it.
    auto const field = accessibility::toUtf16(*value);
    auto const wanted = accessibility::toUtf16(text);
    auto const location = static_cast<std::size_t>(std::max<std::int64_t>(context.selectionRange.location, 0));
    // The size test must come first, because compare throws when its start lies past the end. For
    // 3 units at location 5, the field needs at least 8.
    return field.size() >= location + wanted.size() && field.compare(location, wanted.size(), wanted) == 0;
}

bool FocusedTextTarget::typeText(std::string_view text, std::size_t* typedBytes) const
{
    // Cleared before the early return, so a refused call reports zero instead of the caller's old
    // value.
    if (typedBytes) {
        *typedBytes = 0;
    }
    if (text.empty() || !isFrontmost()) {
        return false;
    }
    return typeUnicodeText(desktop_.keyboard, text, typedBytes);
}

bool FocusedTextTarget::canInsertLive() const
{
    auto& ax = desktop_.accessibility;
    if (context.selectionRange.length != 0 || !isStillFocused()) {
        return false;
    }
    // The live range is compared with a zero-length one at the captured location, so a caret moved
    // since the capture is refused. The range must be settable as well as the text because
    // replaceInsertedText selects the old text before overwriting it.
    auto const range = copyRangeAttribute(ax, element, ax::selectedTextRange);
    return range && *range == Range { context.selectionRange.location, 0 }
    && isAttributeSettable(ax, element, ax::selectedText) && isAttributeSettable(ax, element, ax::selectedTextRange);
}

std::optional<Range> FocusedTextTarget::insertedRange(std::string_view previous) const
{
    if (!isStillFocused()) {
        return std::nullopt;
    }
    auto const range = copyRangeAttribute(desktop_.accessibility, element, ax::selectedTextRange);
    std::int64_t const L = context.selectionRange.location;
    // With L at 10 and "hello" as the previous text, P is 5. The accepted states are {10, 5}, the
    // text still selected, and {15, 0}, the caret just after it. An empty previous text makes both
    // {10, 0}.
    std::int64_t const P = accessibility::utf16Length(previous);
    if (!range || (*range != Range { L, P } && *range != Range { L + P, 0 })) {
        return std::nullopt;
    }
    return range;
}

bool FocusedTextTarget::replaceInsertedText(std::string_view text, std::string_view previous) const
{
    if (!insertedRange(previous)) {
        return false;
    }
    auto& ax = desktop_.accessibility;
    Range const inserted { context.selectionRange.location, accessibility::utf16Length(previous) };
    // Selecting first makes the second call overwrite the previous text; from a caret after it,
    // the new text would be added behind the old. Success means both calls were accepted, and
    // unlike in writeSelectedText the field is not read back.
    return ax.setAttributeValue(element, ax::selectedTextRange, inserted) == accessibility::AXError::success
        && ax.setAttributeValue(element, ax::selectedText, std::string(text)) == accessibility::AXError::success;
}

bool FocusedTextTarget::retypeInsertedText(std::string_view text, std::string_view previous) const
{
    auto const range = insertedRange(previous);
    if (!range) {
        return false;
    }
    if (range->length > 0) {
        // A Backspace over the selection would remove it whole and then the user's text before it.
        Range const caret { range->location + range->length, 0 };
        auto& ax = desktop_.accessibility;
        // The range is read back because a field may accept the call without moving its caret, and
        // the Backspaces below rely on the caret standing after the previous text.
        if (ax.setAttributeValue(element, ax::selectedTextRange, caret) != accessibility::AXError::success
            || copyRangeAttribute(ax, element, ax::selectedTextRange) != caret) {
            return false;
        }
    }
    auto const delta = textEditDelta(previous, text);
    // The deletions must finish before typing, since both act at the caret. From here on a false
    // answer can leave the field partly edited, unlike the refusals above.
    if (!postBackspaces(desktop_.keyboard, std::int64_t(delta.deleteCount))) {
        return false;
    }
    return typeUnicodeText(desktop_.keyboard, delta.insertText);
}

} // namespace lumora
