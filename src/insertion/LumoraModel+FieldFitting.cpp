// Fitting dictated text to the field it goes into, and the spoken Return after it. Main actor only.
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "library/ApplicationCategoryClassifier.hpp"
#include "library/LibraryState.hpp"
#include "platform/events/SyntheticKeyboard.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/InsertionTailRules.hpp"

namespace lumora {
namespace {

// An empty character, as at the start or end of a field, is no word edge, so no space is added
// there.
bool isWordEdge(std::string_view character)
{
    return !character.empty() && !text::isWhitespace(character)
        && (text::isLetter(character) || text::isNumber(character));
}

// Punctuation a written word never touches on its right: after it, the next word needs its space.
bool endsAPhrase(std::string_view character)
{
    return character == "." || character == "!" || character == "?" || character == "…" || character == ","
        || character == ";" || character == ":";
}

} // namespace

// Adds the spaces missing around the text, then, with context awareness on, adjusts the first
// letter and the final period. With "Hello" before the caret, "world" becomes " world".
std::string InsertionState::fitTextToFocusedField(
    std::string text, FocusedTextContext const& context, std::optional<FocusedApplication> const& application) const
{
    auto const style = model_.library().writingStyleForApplication(application);
    std::optional<ApplicationCategory> category;
    if (application) {
        category = ApplicationCategoryClassifier::shared().categoryForBundleIdentifier(application->bundleIdentifier);
    }
    // Text replacing a selection goes in unchanged, without added spaces or changed letters.
    if (context.selectionRange.length > 0) {
        return text;
    }
    auto const before = text::lastCharacter(context.prefix);
    auto const first = text::firstCharacter(text);
    // After a phrase's punctuation only a letter gets the space, so that "3," and "5" still make "3,5".
    if (isWordEdge(first) && (isWordEdge(before) || (endsAPhrase(before) && text::isLetter(first)))) {
        text.insert(text.begin(), ' ');
    }
    // An empty text has no last character, so it gets no space even in front of a word.
    if (isWordEdge(text::firstCharacter(context.suffix)) && isWordEdge(text::lastCharacter(text))) {
        text += ' ';
    }
    // The spaces are added regardless of this setting; only the letter and period rules depend on
    // it.
    if (!*model_.library().contextAwarenessEnabled) {
        return text;
    }
    auto const capitalised = InsertionTailRules::firstLetter(text, context.prefix, knownTerms());
    return InsertionTailRules::finalPeriod(capitalised, context.prefix, style, category);
}

// Gathers the terms handed to the first-letter rule. Of an alias only its written form counts, and
// the set merges terms found in several sources.
std::set<std::string> InsertionState::knownTerms() const
{
    std::set<std::string> terms(model_.library().dictionaryWords->begin(), model_.library().dictionaryWords->end());
    for (auto const& [alias, written] : *model_.library().dictionaryAliases) {
        terms.insert(written);
    }
    for (auto const& entry : *model_.account().teamDictionaryEntries) {
        terms.insert(entry.term);
    }
    return terms;
}

// Presses Return only when the text was inserted or pasted, or when there was no text at all.
// After a mere copy, Return would act on a field that lacks the dictated text.
void InsertionState::pressReturnIfPending(std::optional<TextInsertionResult> result)
{
    model_.mainExecutor().assertCurrent();
    if (*pendingPressReturn) {
        bool const inserted
            = result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted;
        bool const blank = text::trimmingWhitespaceAndNewlines(*model_.dictation().transcript).empty();
        if ((inserted || blank) && insertionDesktop) {
            auto& keyboard = insertionDesktop->access.keyboard;
            // Both events are made before either is posted, so a failed creation cannot leave the
            // key held down.
            auto down = keyboard.createKeyboardEvent(events::returnKeyCode, true);
            auto up = keyboard.createKeyboardEvent(events::returnKeyCode, false);
            if (down && up) {
                keyboard.post(*down, events::SyntheticKeyboard::Tap::hid);
                keyboard.post(*up, events::SyntheticKeyboard::Tap::hid);
            }
        }
    }
    // Reset even when nothing was pressed, so that a Return not carried out does not follow a
    // later insertion.
    pendingPressReturn = false;
}

} // namespace lumora
