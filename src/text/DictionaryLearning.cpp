// The rules of dictionary learning: what a dictation's correction proposes, how pairs are counted and chosen, and
// how a learned pair is undone. Pure functions.
#include <algorithm>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningCandidate.hpp"
#include "text/DictionaryLearningEntry.hpp"

namespace lumora {

namespace {

// Both limits hold for each side of the replacement separately, so two words may become two
// others.
constexpr std::size_t maximumPartWords = 2;
constexpr std::size_t maximumCharacters = 40;

using text::RegularExpression;

bool sameWordIgnoringCase(std::string_view a, std::string_view b)
{
    return text::compareInsensitive(a, b, text::Folding::caseOnly) == 0;
}

// The words of the text as the word break rules find them: punctuation and spaces are no words.
std::vector<std::string> wordsOf(std::string_view text)
{
    // An iterator holds the text it is working on, so each thread has its own. It is created once
    // and reused, with new text set on every call.
    thread_local std::unique_ptr<icu::BreakIterator> breaks;
    if (!breaks) {
        UErrorCode status = U_ZERO_ERROR;
        breaks.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            // Leaves the pointer empty so that the next call tries again. Without words on one
            // side or both, detect() proposes nothing.
            breaks.reset();
            return {};
        }
    }
    auto const unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    breaks->setText(unicode);
    std::vector<std::string> words;
    auto start = breaks->first();
    for (auto end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        // The status describes the segment that ends at the current boundary, so it is read after
        // next() and belongs to the range from start to end.
        if (breaks->getRuleStatus() == UBRK_WORD_NONE) {
            continue;
        }
        std::string word;
        unicode.tempSubStringBetween(start, end).toUTF8String(word);
        words.push_back(std::move(word));
    }
    return words;
}

std::string joinedWithSpaces(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to)
{
    std::string result;
    for (auto word = from; word != to; ++word) {
        result += (result.empty() ? "" : " ") + *word;
    }
    return result;
}

std::vector<RegularExpression> const& sensitivePatterns()
{
    // Built on first use and then shared by all calls; the language makes this initialization
    // happen once even with several threads.
    static std::vector<RegularExpression> const patterns {
        RegularExpression::create("(?i)(https?://|www\\.)\\S+"),
        RegularExpression::create("(?i)\\b[\\w.+-]+@[\\w.-]+\\.[a-z]{2,}\\b"),
        RegularExpression::create("\\d"),
        RegularExpression::create("(?i)\\b(?:api[ _-]?key|secret|password|passcode|token|bearer|authorization"
                                  "|sk-[a-z0-9_-]{8,}|ghp_[a-z0-9]{8,})\\b"),
    };
    return patterns;
}

} // namespace

std::string DictionaryLearningCandidate::id() const
{
    return text::lowercased(spokenText) + ":" + text::lowercased(dictionaryTerm);
}

bool DictionaryLearningCandidate::looksSensitive(std::string_view text)
{
    auto const& patterns = sensitivePatterns();
    return std::any_of(
        patterns.begin(), patterns.end(), [&](RegularExpression const& pattern) { return pattern.firstMatch(text); });
}

std::optional<DictionaryLearningCandidate> DictionaryLearningCandidate::detect(
    std::string_view rawText, std::string_view finalText, std::vector<AppliedDictationCorrection> const& corrections)
{
    // Looked at before any text is compared. Corrections of other kinds do not stop the detection.
    if (std::any_of(corrections.begin(), corrections.end(), [](AppliedDictationCorrection const& correction) {
            return correction.kind == DictationCorrectionKind::snippetExpansion;
        })) {
        return std::nullopt;
    }
    return detect(rawText, finalText);
}

std::optional<DictionaryLearningCandidate> DictionaryLearningCandidate::detect(
    std::string_view rawText, std::string_view finalText)
{
    // The whole texts are tested, not just the part that differs: a digit anywhere, as in "call 5
    // people", rules out learning from that dictation.
    if (looksSensitive(rawText) || looksSensitive(finalText)) {
        return std::nullopt;
    }
    auto const raw = wordsOf(rawText);
    auto const final = wordsOf(finalText);
    if (raw == final) {
        return std::nullopt;
    }
    // Matching words are peeled off both ends and what remains is the replacement. For "open the
    // data base now" and "open the database now" the prefix is 2 and the suffix 1, which leaves 5
    // - 2 - 1 = 2 spoken words and 4 - 2 - 1 = 1 term word: "data base" becomes "database".
    std::size_t prefix = 0;
    while (prefix < raw.size() && prefix < final.size() && sameWordIgnoringCase(raw[prefix], final[prefix])) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The suffix may not reuse words the prefix has taken. With "very good" and "very very good"
    // the prefix is 1 and the suffix stops at 1; a suffix of 2 would make the unsigned subtraction
    // below wrap around.
    while (suffix < raw.size() - prefix && suffix < final.size() - prefix
        && sameWordIgnoringCase(raw[raw.size() - 1 - suffix], final[final.size() - 1 - suffix])) {
        ++suffix;
    }
    auto const spokenCount = raw.size() - prefix - suffix;
    auto const termCount = final.size() - prefix - suffix;
    // A count of zero means words were only inserted or deleted, or that only case differs, as
    // with "slack" and "Slack". Two changes far apart leave one long middle part, which exceeds
    // the limit.
    if (spokenCount < 1 || spokenCount > maximumPartWords || termCount < 1 || termCount > maximumPartWords) {
        return std::nullopt;
    }
    auto const from = static_cast<std::ptrdiff_t>(prefix);
    DictionaryLearningCandidate candidate { joinedWithSpaces(raw.begin() + from,
                                                raw.begin() + from + static_cast<std::ptrdiff_t>(spokenCount)),
        joinedWithSpaces(final.begin() + from, final.begin() + from + static_cast<std::ptrdiff_t>(termCount)) };
    // Length is counted in graphemes, not bytes. The parts are tested again because joining drops
    // punctuation: "api, key" passes the first test, but its joined form "api key" matches.
    if (text::graphemeCount(candidate.spokenText) > maximumCharacters
        || text::graphemeCount(candidate.dictionaryTerm) > maximumCharacters || looksSensitive(candidate.spokenText)
        || looksSensitive(candidate.dictionaryTerm)) {
        return std::nullopt;
    }
    return candidate;
}

std::string DictionaryCorrectionObservation::identity(std::string_view spokenText, std::string_view dictionaryTerm)
{
    return text::lowercased(spokenText) + "\u2192" + text::lowercased(dictionaryTerm);
}

std::string DictionaryCorrectionObservation::id() const { return identity(spokenText, dictionaryTerm); }

std::vector<DictionaryCorrectionObservation> DictionaryCorrectionObservation::record(std::string_view spokenText,
    std::string_view dictionaryTerm, std::vector<DictionaryCorrectionObservation> observations, Date now)
{
    // The key ignores case, so a pair heard again in other capitals raises the existing entry,
    // which keeps its first spelling and its declined flag.
    auto const key = identity(spokenText, dictionaryTerm);
    auto const found = std::find_if(observations.begin(), observations.end(),
        [&](DictionaryCorrectionObservation const& observation) { return observation.id() == key; });
    if (found != observations.end()) {
        // The count stays at its maximum, since overflow of a signed integer is undefined.
        if (found->occurrences < std::numeric_limits<std::int64_t>::max()) {
            ++found->occurrences;
        }
        found->lastObservedAt = now;
    } else {
        observations.push_back({ std::string(spokenText), std::string(dictionaryTerm), 1, now, false });
    }
    // Sorting happens only when the list exceeds the limit, so up to 200 entries keep the order
    // they were added in. The 201st puts the newest first and drops the oldest; entries with equal
    // times keep their relative order.
    if (observations.size() > maximumKept) {
        std::stable_sort(observations.begin(), observations.end(),
            [](auto const& a, auto const& b) { return a.lastObservedAt > b.lastObservedAt; });
        observations.resize(maximumKept);
    }
    return observations;
}

std::optional<DictionaryCorrectionObservation> DictionaryCorrectionObservation::strongestCandidate(
    std::vector<DictionaryCorrectionObservation> const& observations, std::map<std::string, std::string> const& aliases,
    std::int64_t minimumOccurrences)
{
    std::optional<DictionaryCorrectionObservation> best;
    for (auto const& observation : observations) {
        // Only the spoken side is compared, so a spoken form that already has an alias is passed
        // over even if that alias writes a different term.
        bool const isAlias = std::any_of(aliases.begin(), aliases.end(),
            [&](auto const& alias) { return sameWordIgnoringCase(alias.first, observation.spokenText); });
        if (observation.declined || observation.occurrences < minimumOccurrences || isAlias) {
            continue;
        }
        // Strict comparisons keep the earlier entry on a full tie. With counts 3, 5 and 5 the
        // second replaces the first, and the third wins only if it was observed later than the
        // second.
        if (!best || observation.occurrences > best->occurrences
            || (observation.occurrences == best->occurrences && observation.lastObservedAt > best->lastObservedAt)) {
            best = observation;
        }
    }
    return best;
}

DictionaryLearningEntry::Reverted DictionaryLearningEntry::revert(
    std::map<std::string, std::string> aliases, std::vector<std::string> words) const
{
    // Only an alias still as learned is reverted; a later change by the user wins.
    if (auto const found = aliases.find(spokenText); found != aliases.end() && found->second == dictionaryTerm) {
        // A previous term means the learning replaced an existing alias, which gets its old value
        // back; otherwise the learning created the alias and it goes away entirely.
        if (previousTerm) {
            found->second = *previousTerm;
        } else {
            aliases.erase(found);
        }
    }
    // Has to come after the alias is undone, or the learned alias itself would count as still
    // writing the term. Once "data base" to "database" is erased, "database" leaves the words
    // unless another alias, say "db" to "Database", still writes it.
    bool const stillWritten = std::any_of(aliases.begin(), aliases.end(),
        [&](auto const& alias) { return sameWordIgnoringCase(alias.second, dictionaryTerm); });
    // A term that was in the words before the learning is kept, whatever happened to its alias.
    if (addedTerm && !stillWritten) {
        std::erase_if(words, [&](std::string const& word) { return sameWordIgnoringCase(word, dictionaryTerm); });
    }
    return { std::move(aliases), std::move(words) };
}

} // namespace lumora
