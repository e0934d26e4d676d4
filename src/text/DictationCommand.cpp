// Carrying out a recognised voice command on the dictated text.
#include "text/VoiceCommand.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextError.hpp"
#include "text/IdentifierCase.hpp"
#include "text/VoiceTextFormatter.hpp"

namespace lumora {

namespace {

using Kind = VoiceCommand::Kind;
using text::RegularExpression;

std::string catalogText(std::string_view key)
{
    // Looked up at each call with the interface language, which need not be the language of the
    // dictation.
    return LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// What a command makes of the text, before its message is looked up. A message key takes
// precedence; the ready-made message serves when the key is empty, as for a sentence that already
// has the searched word filled in.
struct Outcome {
    std::string text;
    std::string messageKey; // empty: no message
    std::string message; // used as is when set
};

Outcome replaced(std::string_view text, std::string const& source, std::string const& replacement)
{
    // Both words are needed, so an empty replacement does not act as a deletion: the text comes
    // back unchanged with a message.
    if (source.empty() || replacement.empty()) {
        return { std::string(text), "command.result.replaceNeedsBoth", {} };
    }
    std::optional<RegularExpression> pattern;
    try {
        // Letters and digits next to the word rule out a match, so "cat" is not found in "cats".
        // Unlike a word boundary, this also works for a word that ends in a sign, such as "C++"
        // before a space.
        pattern = RegularExpression::create(
            "(?<![\\p{L}\\p{N}])" + RegularExpression::escapedPattern(source) + "(?![\\p{L}\\p{N}])",
            RegularExpression::Matching::caseInsensitive);
    } catch (text::TextError const&) {
        return { std::string(text), "command.result.replaceInvalid", {} };
    }
    // Counted before replacing, so that the user is told which word was not found.
    if (pattern->numberOfMatches(text) == 0) {
        return { std::string(text), {},
            library::replacingPlaceholder(catalogText("command.result.replaceNoMatch"), "source", source) };
    }
    return { pattern->replacingMatches(text, RegularExpression::escapedTemplate(replacement)),
        "command.result.replaceApplied", {} };
}

// The end of `text` that already holds the beginning of `addition` is not repeated.
std::string overlapTrimmed(std::string_view text, std::string_view addition)
{
    // Tries the whole addition, then shorter beginnings of it, one word less each time. For "send
    // the report" and "the report now", the second try "the report" matches the end, and "send "
    // is returned; the caller then appends the full addition to get "send the report now".
    auto candidate = addition;
    while (true) {
        // An empty candidate would match the end of any text, so it is excluded.
        if (!candidate.empty() && text.ends_with(candidate)) {
            auto const start = text.size() - candidate.size();
            // The overlap is the whole text, so there is no character before it to examine and
            // nothing is kept.
            if (start == 0) {
                return {};
            }
            text::CharacterView const before(text.substr(0, start));
            // The overlap must begin at a word: "breathe report" also ends in "the report", but
            // the letter before it shows that this is the middle of another word.
            if (text::isWhitespace(before[before.count() - 1])) {
                return std::string(text.substr(0, start));
            }
        }
        // Cut just before the last whitespace character, dropping the last word.
        text::CharacterView const characters(candidate);
        std::optional<std::size_t> lastSpace;
        for (std::size_t index = characters.count(); index > 0; --index) {
            if (text::isWhitespace(characters[index - 1])) {
                lastSpace = index - 1;
                break;
            }
        }
        // No shorter beginning is left, so there is no overlap and the text is kept whole. Each
        // round shortens the candidate, so the loop always gets here or returns earlier.
        if (!lastSpace) {
            return std::string(text);
        }
        candidate = characters.slice(0, *lastSpace);
    }
}

std::string joinedWithSpace(std::string_view text, std::string_view addition)
{
    // Returning early keeps an empty identifier from leaving a stray space at the end of the text.
    if (addition.empty()) {
        return std::string(text);
    }
    if (!text.empty()) {
        text::CharacterView const characters(text);
        if (!text::isWhitespace(characters[characters.count() - 1])) {
            return std::string(text) + " " + std::string(addition);
        }
    }
    return std::string(text) + std::string(addition);
}

std::string bulleted(std::string_view text)
{
    std::string result;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        // Blank lines get no bullet, and the line break is written before each bullet but the
        // first, so "milk", a blank line and "eggs" become two bullets with no break at the end.
        if (end > start) {
            if (!result.empty()) {
                result += '\n';
            }
            result += "• ";
            result.append(text.substr(start, end - start));
        }
    };
    // Walking by characters rather than bytes makes a carriage return with its line feed one
    // break, and lets the multi-byte separators be compared whole.
    text::CharacterView const characters(text);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (character == "\n" || character == "\r" || character == "\r\n" || character == "\u2028"
            || character == "\u2029" || character == "\v" || character == "\f" || character == "\u0085") {
            flush(characters.offset(index));
            start = characters.offset(index + 1);
        }
    }
    // The last line usually has no break after it, so it is written here.
    flush(text.size());
    return result;
}

std::string withoutFillers(std::string_view text, std::string_view languageIdentifier)
{
    using namespace VoiceTextFormatter;
    // Read from the inside out: fillers go first, so that words they separated stand side by side
    // when repetitions are collapsed. Spacing comes last, to tidy what the removals leave.
    return normalizeSpacing(
        applySpokenCorrections(collapseRepetitions(stripFillers(text, languageIdentifier))), languageIdentifier);
}

// Works out the new text and the message without acting on anything; the language change and the
// Return key are left to apply, which passes them on in its result.
Outcome outcomeOf(VoiceCommand const& command, std::string_view text, std::string_view languageIdentifier)
{
    std::string const same(text);
    switch (command.kind) {
    case Kind::changeLanguage:
        return { same, "command.result.languageChanged", {} };
    case Kind::replace:
        return replaced(text, command.argument, command.replacement);
    case Kind::write:
        if (command.argument.empty()) {
            return { same, "command.result.writeNeedsText", {} };
        }
        // The overlap is taken off the text, not off the argument, so the argument is added in
        // full, with its own spelling.
        return { overlapTrimmed(text, command.argument) + command.argument, "command.result.textAdded", {} };
    case Kind::camelCase:
        return { joinedWithSpace(text, IdentifierCase::camelCase(command.argument)), "command.result.camelCaseAdded",
            {} };
    case Kind::snakeCase:
        return { joinedWithSpace(text, IdentifierCase::snakeCase(command.argument)), "command.result.snakeCaseAdded",
            {} };
    case Kind::kebabCase:
        return { joinedWithSpace(text, IdentifierCase::kebabCase(command.argument)), "command.result.kebabCaseAdded",
            {} };
    case Kind::literalCode:
        return { joinedWithSpace(text, command.argument), "command.result.literalCodeAdded", {} };
    case Kind::newParagraph:
        return { same + "\n\n", "command.result.paragraphInserted", {} };
    case Kind::numberedList:
        return { VoiceTextFormatter::formatNumberedList(text), "command.result.numberedListCreated", {} };
    case Kind::bulletList:
        return { bulleted(text), "command.result.bulletListCreated", {} };
    case Kind::backtrack:
        return { VoiceTextFormatter::removeLastSentence(text), "command.result.lastSentenceRemoved", {} };
    case Kind::removeFillers:
        return { withoutFillers(text, languageIdentifier), "command.result.fillersRemoved", {} };
    case Kind::pressReturn:
        // Without the phrase in the text there is no message key, and apply takes the missing key
        // as a sign not to press Return.
        if (auto removed = VoiceCommand::removingPressReturnPhrase(text)) {
            return { std::move(*removed), "command.result.returnPressed", {} };
        }
        return { same, {}, {} };
    // These two change no text here and give no message; the caller gets the text back as it was.
    case Kind::undoLastCorrection:
    case Kind::stop:
        return { same, {}, {} };
    }
    return { same, {}, {} };
}

} // namespace

DictationCommandResult VoiceCommand::apply(std::string_view text, std::string_view languageIdentifier) const
{
    auto outcome = outcomeOf(*this, text, languageIdentifier);
    DictationCommandResult result;
    result.message = outcome.messageKey.empty() ? std::move(outcome.message) : catalogText(outcome.messageKey);
    // The previous text is set just when the command changed something, so its presence tells the
    // caller that there is a change to undo. This comparison must stay ahead of the move of
    // outcome.text below.
    if (outcome.text != text) {
        result.previousText = std::string(text);
    }
    if (kind == Kind::changeLanguage) {
        result.languageChange = language;
    }
    // The key doubles as the success flag of the Return command. It is still intact here, as the
    // lines above move at most the message.
    result.pressesReturn = kind == Kind::pressReturn && !outcome.messageKey.empty();
    result.text = std::move(outcome.text);
    return result;
}

} // namespace lumora
