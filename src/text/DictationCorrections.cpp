/*
 * Runs a dictation through a fixed chain of text steps and keeps a log of what changed. Script
 * filtering comes before the log exists, so what it removes leaves no record. Each later step
 * reads the log's current text and hands back a new one, so the order matters: aliases see cleaned
 * text, and snippet triggers are compared with text whose aliases are already replaced. The log is
 * consumed at the end to give the final text and its records.
 */
#include "text/DictationCorrections.hpp"

#include <algorithm>
#include <optional>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/AliasReplacement.hpp"
#include "text/ScriptMismatchGuard.hpp"
#include "text/SnippetMarkup.hpp"
#include "text/SpokenLists.hpp"
#include "text/VoiceTextFormatter.hpp"

namespace lumora {

namespace {

// Pairs the current text with the records made so far. Most steps go through step() or replace(),
// which keep the two in line; record() and setText() are separate for the snippet step, whose
// record holds the trigger and the content instead of the whole text before and after.
class CorrectionLog {
public:
    explicit CorrectionLog(std::string text)
        : text_(std::move(text))
    {
    }

    std::string const& text() const { return text_; }

    // Takes the step's result; a record is made only when it differs from the current text.
    template <typename Count>
    void step(DictationCorrectionKind kind, std::string result, Count count)
    {
        // The count is a callable, run only here, so an unchanged text never pays for counting.
        if (result != text_) {
            replace(kind, std::move(result), count());
        }
    }

    void replace(DictationCorrectionKind kind, std::string result, int count)
    {
        // The record has to be made first: it copies the old text and the result, and the next
        // line overwrites one and moves from the other.
        corrections_.push_back({ kind, text_, result, count });
        text_ = std::move(result);
    }

    void record(AppliedDictationCorrection correction) { corrections_.push_back(std::move(correction)); }
    void setText(std::string text) { text_ = std::move(text); }

    // Moves both members out, so it can only be called on an expiring log, as in
    // std::move(log).result().
    DictationCorrectionResult result() && { return { std::move(text_), std::move(corrections_) }; }

private:
    std::string text_;
    std::vector<AppliedDictationCorrection> corrections_;
};

// Counts the changes from whitespace to anything else, so a run of spaces adds nothing: "a  b"
// gives 2, an empty text 0.
int whitespaceWordCount(std::string_view text)
{
    text::CharacterView const characters(text);
    int count = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        bool const space = text::isWhitespace(characters[i]);
        count += (!space && !inWord) ? 1 : 0;
        inWord = !space;
    }
    return count;
}

void runCleanUp(CorrectionLog& log, std::string_view languageIdentifier)
{
    namespace formatter = VoiceTextFormatter;
    auto const before = log.text();
    log.step(DictationCorrectionKind::hesitation, formatter::stripFillers(log.text(), languageIdentifier),
        [&] { return static_cast<int>(formatter::numberOfFillers(before, languageIdentifier)); });
    auto const beforeRepetitions = log.text();
    // Kept in a variable and passed by copy, because the counting lambda reads it after step() has
    // taken its own.
    auto collapsed = formatter::collapseRepetitions(log.text());
    // The count is the number of words lost: "the the cat" collapsed to "the cat" gives 3 - 2 = 1.
    // The lower bound of 1 covers a change that leaves the number of words as it was.
    log.step(DictationCorrectionKind::repetition, collapsed,
        [&] { return std::max(1, whitespaceWordCount(beforeRepetitions) - whitespaceWordCount(collapsed)); });
    log.step(
        DictationCorrectionKind::spokenCorrection, formatter::applySpokenCorrections(log.text()), [] { return 1; });
    log.step(DictationCorrectionKind::punctuationAndNormalization,
        formatter::normalizeSpacing(log.text(), languageIdentifier), [] { return 1; });
    // Only text still on one line is tried as a list. The enumeration form is a fallback, tried
    // when no ordinal list was found.
    if (log.text().find('\n') == std::string::npos) {
        auto list = SpokenLists::ordinalList(log.text());
        if (!list) {
            list = SpokenLists::enumerationList(log.text());
        }
        if (list) {
            log.replace(DictationCorrectionKind::punctuationAndNormalization, std::move(*list), 1);
        }
    }
    log.step(DictationCorrectionKind::aliasOrEntity, formatter::assembleSpokenAddresses(log.text()), [] { return 1; });
    log.step(DictationCorrectionKind::punctuationAndNormalization, formatter::insertParagraphBreaks(log.text(), 4),
        [] { return 1; });
}

// One record for all the aliases: a record per alias would copy the whole dictation twice for each of them.
void replaceAliases(
    CorrectionLog& log, std::map<std::string, std::string> const& aliases, std::string_view languageIdentifier)
{
    // The number of replacements decides whether a record is made, not a comparison of texts as in
    // step().
    auto replaced = replacingAliases(log.text(), aliases, languageIdentifier);
    if (replaced.count > 0) {
        log.replace(DictationCorrectionKind::aliasOrEntity, std::move(replaced.text), replaced.count);
    }
}

std::string normalizedForSnippets(std::string_view text)
{
    std::string_view trimmed = text;
    // Needs a name of its own: the view below points into it and is used until the return.
    auto const outer = text::trimmingWhitespaceAndNewlines(trimmed);
    trimmed = outer;
    // Passes repeat until one removes nothing, since the marks are tried in a fixed order: "Hi.!"
    // loses "!" in the first pass and "." in the second. Whitespace between marks ends the
    // stripping, so "hi . ." becomes "hi .".
    for (bool changed = true; changed;) {
        changed = false;
        for (std::string_view const mark : { ".", "!", "?", "…" }) {
            if (trimmed.starts_with(mark)) {
                trimmed.remove_prefix(mark.size());
                changed = true;
            }
            if (trimmed.ends_with(mark)) {
                trimmed.remove_suffix(mark.size());
                changed = true;
            }
        }
    }
    return text::trimmingWhitespaceAndNewlines(trimmed);
}

void expandSnippet(CorrectionLog& log, std::vector<Snippet> const& snippets, std::string_view languageIdentifier)
{
    // Folded once, and only when there is a trigger to compare: the utterance may be a whole dictation.
    std::optional<std::string> utterance;
    for (auto const& snippet : snippets) {
        auto const trigger = text::trimmingWhitespaceAndNewlines(snippet.trigger);
        // An empty trigger would equal an utterance made only of marks, such as "...", which is
        // stripped to nothing.
        if (trigger.empty()) {
            continue;
        }
        if (!utterance) {
            utterance = text::foldCaseAndDiacritics(normalizedForSnippets(log.text()), languageIdentifier);
        }
        if (text::foldCaseAndDiacritics(trigger, languageIdentifier) == *utterance) {
            // The record keeps the trigger and content as stored, while the text receives the
            // content's plain form. The first matching snippet ends the search.
            log.record({ DictationCorrectionKind::snippetExpansion, snippet.trigger, snippet.content, 1 });
            log.setText(SnippetMarkup::plainText(snippet.content));
            return;
        }
    }
}

} // namespace

WholeWordReplacement replacingWholeWords(
    std::string_view spokenForm, std::string_view term, std::string_view text, std::string_view languageIdentifier)
{
    // A map with one entry goes through the same replacement as the dictation's aliases, so both
    // follow the same matching rules.
    auto replaced = replacingAliases(text, { { std::string(spokenForm), std::string(term) } }, languageIdentifier);
    return { std::move(replaced.text), replaced.count };
}

DictationCorrectionResult applyDictationCorrections(std::string_view text, bool autoFormat,
    std::map<std::string, std::string> const& aliases, std::vector<Snippet> const& snippets,
    std::string_view languageIdentifier)
{
    CorrectionLog log(ScriptMismatchGuard::removingForeignScriptRuns(text, languageIdentifier));
    if (autoFormat) {
        runCleanUp(log, languageIdentifier);
    }
    // Aliases and snippets run even when autoFormat is off.
    replaceAliases(log, aliases, languageIdentifier);
    expandSnippet(log, snippets, languageIdentifier);
    return std::move(log).result();
}

} // namespace lumora
