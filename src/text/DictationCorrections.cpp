#include "text/DictationCorrections.hpp"

#include <algorithm>
#include <optional>

#include "platform/text/Characters.hpp"
#include "platform/text/FoldedText.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/ScriptMismatchGuard.hpp"
#include "text/SnippetMarkup.hpp"
#include "text/SpokenLists.hpp"
#include "text/VoiceTextFormatter.hpp"

namespace lumora {

namespace {

using text::FoldedText;
using text::Folding;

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
        if (result != text_) {
            replace(kind, std::move(result), count());
        }
    }

    void replace(DictationCorrectionKind kind, std::string result, int count)
    {
        corrections_.push_back({ kind, text_, result, count });
        text_ = std::move(result);
    }

    void record(AppliedDictationCorrection correction) { corrections_.push_back(std::move(correction)); }
    void setText(std::string text) { text_ = std::move(text); }

    DictationCorrectionResult result() && { return { std::move(text_), std::move(corrections_) }; }

private:
    std::string text_;
    std::vector<AppliedDictationCorrection> corrections_;
};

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
    auto collapsed = formatter::collapseRepetitions(log.text());
    log.step(DictationCorrectionKind::repetition, collapsed,
        [&] { return std::max(1, whitespaceWordCount(beforeRepetitions) - whitespaceWordCount(collapsed)); });
    log.step(
        DictationCorrectionKind::spokenCorrection, formatter::applySpokenCorrections(log.text()), [] { return 1; });
    log.step(DictationCorrectionKind::punctuationAndNormalization,
        formatter::normalizeSpacing(log.text(), languageIdentifier), [] { return 1; });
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

bool isBoundary(std::string_view text, std::size_t begin, std::size_t end)
{
    return !text::isWordCharacter(text.substr(begin, end - begin));
}

WholeWordReplacement replaceWholeWords(
    FoldedText const& folded, std::string_view spokenForm, std::string_view term, std::string_view text)
{
    auto const& boundaries = folded.characterBoundaries();
    auto const indexOf = [&](std::size_t offset) {
        return static_cast<std::size_t>(
            std::lower_bound(boundaries.begin(), boundaries.end(), offset) - boundaries.begin());
    };
    WholeWordReplacement result;
    std::size_t copied = 0;
    for (auto found = folded.find(spokenForm, 0); found; found = folded.find(spokenForm, copied)) {
        auto const lo = indexOf(found->begin);
        auto const hi = indexOf(found->end);
        bool const wholeBefore = lo == 0 || isBoundary(text, boundaries[lo - 1], found->begin);
        bool const wholeAfter = hi + 1 >= boundaries.size() || isBoundary(text, found->end, boundaries[hi + 1]);
        if (wholeBefore && wholeAfter) {
            result.text.append(text.substr(copied, found->begin - copied)).append(term);
            ++result.count;
            copied = found->end;
        } else {
            auto const next = boundaries[lo + 1];
            result.text.append(text.substr(copied, next - copied));
            copied = next;
        }
    }
    if (result.count == 0) {
        return { std::string(text), 0 };
    }
    result.text.append(text.substr(copied));
    return result;
}

void replaceAliases(
    CorrectionLog& log, std::map<std::string, std::string> const& aliases, std::string_view languageIdentifier)
{
    struct Alias {
        std::string spokenForm; // trimmed
        std::size_t length;
        std::string const* original;
        std::string const* term;
    };
    std::vector<Alias> ordered;
    for (auto const& [spoken, term] : aliases) {
        auto trimmed = text::trimmingWhitespaceAndNewlines(spoken);
        if (!trimmed.empty()) {
            ordered.push_back({ std::move(trimmed), text::graphemeCount(spoken), &spoken, &term });
        }
    }
    std::stable_sort(ordered.begin(), ordered.end(), [&](Alias const& a, Alias const& b) {
        if (a.length != b.length) {
            return a.length > b.length;
        }
        return text::localizedCaseInsensitiveCompare(*a.original, *b.original, languageIdentifier) < 0;
    });
    std::optional<FoldedText> folded;
    for (auto const& alias : ordered) {
        if (!folded) {
            folded.emplace(log.text(), Folding::caseAndDiacritics, languageIdentifier);
        }
        auto replaced = replaceWholeWords(*folded, alias.spokenForm, *alias.term, log.text());
        if (replaced.count > 0) {
            log.replace(DictationCorrectionKind::aliasOrEntity, std::move(replaced.text), replaced.count);
            folded.reset();
        }
    }
}

std::string normalizedForSnippets(std::string_view text)
{
    std::string_view trimmed = text;
    auto const outer = text::trimmingWhitespaceAndNewlines(trimmed);
    trimmed = outer;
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
    // Folded once: the utterance may be a whole dictation, compared with every trigger.
    auto const utterance = text::foldCaseAndDiacritics(normalizedForSnippets(log.text()), languageIdentifier);
    for (auto const& snippet : snippets) {
        auto const trigger = text::trimmingWhitespaceAndNewlines(snippet.trigger);
        if (trigger.empty()) {
            continue;
        }
        if (text::foldCaseAndDiacritics(trigger, languageIdentifier) == utterance) {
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
    auto const trimmed = text::trimmingWhitespaceAndNewlines(spokenForm);
    if (trimmed.empty()) {
        return { std::string(text), 0 };
    }
    FoldedText const folded(text, Folding::caseAndDiacritics, languageIdentifier);
    return replaceWholeWords(folded, trimmed, term, text);
}

DictationCorrectionResult applyDictationCorrections(std::string_view text, bool autoFormat,
    std::map<std::string, std::string> const& aliases, std::vector<Snippet> const& snippets,
    std::string_view languageIdentifier)
{
    CorrectionLog log(ScriptMismatchGuard::removingForeignScriptRuns(text, languageIdentifier));
    if (autoFormat) {
        runCleanUp(log, languageIdentifier);
    }
    replaceAliases(log, aliases, languageIdentifier);
    expandSnippet(log, snippets, languageIdentifier);
    return std::move(log).result();
}

} // namespace lumora
