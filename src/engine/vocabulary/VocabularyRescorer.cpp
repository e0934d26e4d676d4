/*
 * Turns tokens into words and texts into comparable forms, and holds the weights, word lists and
 * set-up that the rescoring steps draw on. Heard words and vocabulary terms pass through the same
 * normalisation, so that a lookup in a form set or a stopword set is a plain string comparison;
 * similarity is graded separately, by edit distance. An instance comes from create, which loads
 * the tokenizer before it calls the private constructor. The other methods are const or static,
 * and the shared tables are built once on first use.
 */
#include "engine/vocabulary/VocabularyRescorer.hpp"

#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/StringUtils.hpp"
#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "engine/vocabulary/detail/Utf8Writing.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace velquor {

namespace {

// Unicode alphanumeric: letters, marks and numbers.
bool isMatchingScalar(char32_t scalar)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Spaces and tabs (horizontal white space) at both ends removed.
std::string trimHorizontal(std::string const& text)
{
    auto const scalars = lumora::text::unicodeScalars(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    auto const horizontal = [](char32_t c) { return c == U'\t' || lumora::text::isSpaceSeparatorScalar(c); };
    while (begin < end && horizontal(scalars[begin])) {
        ++begin;
    }
    while (end > begin && horizontal(scalars[end - 1])) {
        --end;
    }
    std::string trimmed;
    for (auto i = begin; i < end; ++i) {
        detail::appendUtf8(trimmed, scalars[i]);
    }
    return trimmed;
}

std::int64_t wordCountOf(std::string_view normalized)
{
    // A position one past the text ends the loop. In "new york" the word ends are found at 3 and,
    // clipped to the size, at 8, which gives 2; an empty text gives 0.
    std::int64_t count = 0;
    std::size_t at = 0;
    while (at <= normalized.size()) {
        auto const space = std::min(normalized.find(' ', at), normalized.size());
        count += space > at ? 1 : 0;
        at = space + 1;
    }
    return count;
}

} // namespace

bool isWordBoundary(std::string_view token)
{
    return token.starts_with(ASRConstants::sentencePieceWordBoundary) || token.starts_with(' ');
}

std::string stripWordBoundaryPrefix(std::string_view token)
{
    if (!isWordBoundary(token)) {
        return std::string(token);
    }
    return std::string(token.substr(token.front() == ' ' ? 1 : ASRConstants::sentencePieceWordBoundary.size()));
}

VocabularyRescorer::Config const& VocabularyRescorer::Config::defaults()
{
    // The values are positional and must follow the order of the fields in Config: a swap of two
    // of the same type would still compile.
    static Config const config { ContextBiasingConstants::defaultUseAdaptiveThresholds,
        ContextBiasingConstants::defaultReferenceTokenCount, ContextBiasingConstants::defaultShortTermCbwTaperPivot(),
        ContextBiasingConstants::defaultShortTermCbwTaperExponent(),
        ContextBiasingConstants::defaultSpotterRescueMinSimilarity(),
        ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity(),
        ContextBiasingConstants::defaultSpotterRescueEnabled() };
    return config;
}

float VocabularyRescorer::Config::adaptiveCbw(float baseCbw, std::int64_t tokenCount) const
{
    if (!useAdaptiveThresholds) {
        return baseCbw;
    }
    // The taper is tested before the growth, so it wins if the pivot exceeds the reference count.
    // With pivot 4 and exponent 2, a term of 2 tokens has ratio 0.5 and keeps a quarter of the
    // weight. A count of zero or less is taken as 1.
    if (shortTermCbwTaperPivot >= 2 && tokenCount < shortTermCbwTaperPivot) {
        float const ratio
            = static_cast<float>(std::max<std::int64_t>(tokenCount, 1)) / static_cast<float>(shortTermCbwTaperPivot);
        return baseCbw * std::pow(ratio, shortTermCbwTaperExponent);
    }
    // With a reference of 3, 6 tokens give a growth of 2 and 1.3 times the weight, 12 tokens 1.6
    // times. The test for a positive reference keeps the division defined.
    if (tokenCount > referenceTokenCount && referenceTokenCount > 0) {
        float const growth = static_cast<float>(tokenCount) / static_cast<float>(referenceTokenCount);
        return baseCbw * (1.0F + 0.3F * std::log2(growth));
    }
    return baseCbw;
}

VocabularyRescorer::VocabularyRescorer(
    CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary, CtcTokenizer tokenizer, Config config)
    : spotter_(std::move(spotter))
    , vocabulary_(std::move(vocabulary))
    , ctcTokenizer_(std::move(tokenizer))
    , config_(config)
{
}

// The arguments are taken by value because the coroutine may be suspended while the tokenizer
// loads, and references to a caller's objects could dangle by then.
lumora::Task<VocabularyRescorer> VocabularyRescorer::create(CtcKeywordSpotter spotter,
    CustomVocabularyContext vocabulary, Config config, std::optional<std::filesystem::path> ctcModelDirectory)
{
    std::optional<CtcTokenizer> tokenizer;
    if (ctcModelDirectory) {
        tokenizer.emplace(co_await CtcTokenizer::load(*ctcModelDirectory));
    } else {
        tokenizer.emplace(co_await CtcTokenizer::load());
    }
    co_return VocabularyRescorer(std::move(spotter), std::move(vocabulary), std::move(*tokenizer), config);
}

std::vector<VocabularyRescorer::WordTiming> VocabularyRescorer::makeWordTimings(
    std::vector<TokenTiming> const& tokenTimings)
{
    std::vector<WordTiming> words;
    WordTiming current;
    // Drops a word that is blank after trimming, so the call before the first token adds nothing.
    auto const close = [&] {
        auto trimmed = trimHorizontal(current.word);
        if (!trimmed.empty()) {
            words.push_back({ std::move(trimmed), current.startTime, current.endTime });
        }
    };
    for (auto const& timing : tokenTimings) {
        auto const& token = timing.token;
        if (token.empty() || token == "<blank>" || token == "<pad>") {
            continue;
        }
        // A token that is only the boundary mark leaves the current word empty, so the next token
        // starts the word and sets its start time. The same test lets a first token without a mark
        // begin a word. For example, " he", "llo", "," and " world" give "hello," and "world".
        if (isWordBoundary(token) || current.word.empty()) {
            close();
            current
                = { isWordBoundary(token) ? stripWordBoundaryPrefix(token) : token, timing.startTime, timing.endTime };
        } else {
            current.word += token;
            current.endTime = timing.endTime;
        }
    }
    close();
    return words;
}

std::string VocabularyRescorer::normalizeForMatching(std::string_view text)
{
    std::string normalized;
    for (auto const scalar : lumora::text::unicodeScalars(lumora::text::lowercased(text))) {
        if (isMatchingScalar(scalar) || scalar == U'\'' || scalar == U'-') {
            detail::appendUtf8(normalized, scalar);
        } else if (scalar == U' ' || scalar == U'\t' || scalar == U'\n') {
            // Looking at the kept text, not the input, drops leading spaces and merges those
            // around a dropped character: "A & B" becomes "a b".
            if (!normalized.empty() && normalized.back() != ' ') {
                normalized += ' ';
            }
        }
    }
    while (!normalized.empty() && (normalized.back() == ' ' || normalized.back() == '\n')) {
        normalized.pop_back();
    }
    return normalized;
}

float VocabularyRescorer::stringSimilarity(std::string_view a, std::string_view b)
{
    auto const lowerA = lumora::text::lowercased(a);
    auto const lowerB = lumora::text::lowercased(b);
    auto const longer = std::max(lumora::text::graphemeCount(lowerA), lumora::text::graphemeCount(lowerB));
    // Guards the division below. For "kitten" and "sitting", a distance of 3 over 7 characters
    // gives about 0.57.
    if (longer == 0) {
        return 1.0F;
    }
    auto const distance = StringUtils::levenshteinDistance(lowerA, lowerB);
    return 1.0F - static_cast<float>(distance) / static_cast<float>(longer);
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::normalizedForms(
    CustomVocabularyTerm const& term) const
{
    std::vector<std::string> texts { term.text() };
    // Entries whose texts differ only in case pool their aliases. If the term is itself in the
    // vocabulary, its aliases come up again after this loop, and the check for repeats removes the
    // second set.
    for (auto const& other : vocabulary_.terms) {
        if (other.textLowercased() == term.textLowercased() && other.aliases()) {
            texts.insert(texts.end(), other.aliases()->begin(), other.aliases()->end());
        }
    }
    if (term.aliases()) {
        texts.insert(texts.end(), term.aliases()->begin(), term.aliases()->end());
    }
    std::vector<NormalizedForm> forms;
    for (auto const& text : texts) {
        auto normalized = normalizeForMatching(text);
        if (normalized.empty() || std::any_of(forms.begin(), forms.end(), [&](auto const& kept) {
                return kept.normalized == normalized;
            })) {
            continue;
        }
        // Counted first, because the move on the next line may leave the string empty.
        auto const count = wordCountOf(normalized);
        forms.push_back({ std::move(normalized), count });
    }
    return forms;
}

std::unordered_set<std::string> VocabularyRescorer::vocabularyFormSet() const
{
    std::unordered_set<std::string> forms;
    for (auto const& term : vocabulary_.terms) {
        // Without this test a phrase made of punctuation alone, which normalises to nothing, would
        // count as a vocabulary form.
        if (auto normalized = normalizeForMatching(term.text()); !normalized.empty()) {
            forms.insert(std::move(normalized));
        }
        for (auto const& alias : term.aliases().value_or(std::vector<std::string> {})) {
            if (auto normalized = normalizeForMatching(alias); !normalized.empty()) {
                forms.insert(std::move(normalized));
            }
        }
    }
    return forms;
}

std::string VocabularyRescorer::applyCapitalization(std::string_view word, std::string_view term)
{
    auto const wordFirst = lumora::text::firstCharacter(word);
    auto const termFirst = lumora::text::firstCharacter(term);
    if (wordFirst.empty() || termFirst.empty() || !lumora::text::isUppercaseLetter(wordFirst)) {
        return std::string(term);
    }
    auto const scalars = lumora::text::unicodeScalars(termFirst);
    if (scalars.empty() || !u_isULowercase(static_cast<UChar32>(scalars.front()))) {
        return std::string(term);
    }
    // The cut uses the byte length of the original first character, since the upper-case one may
    // differ in length. Only that character changes: the word "Kestral" and the term "kestrel"
    // give "Kestrel".
    return lumora::text::uppercased(termFirst) + std::string(term.substr(termFirst.size()));
}

std::unordered_set<std::string> const& VocabularyRescorer::singleWordStopwords()
{
    // Lookups use normalised words, so an entry has to be in the form normalizeForMatching
    // returns, or it is not found.
    static std::unordered_set<std::string> const words { "a", "an", "the", "some", "any", "no", "every", "each", "all",
        "and", "or", "but", "so", "if", "then", "than", "as", "in", "on", "at", "to", "for", "of", "with", "by", "from",
        "up", "down", "out", "about", "into", "over", "after", "before", "between", "under", "is", "are", "was", "were",
        "be", "been", "being", "am", "have", "has", "had", "do", "does", "did", "will", "would", "can", "could", "go",
        "goes", "went", "come", "comes", "came", "get", "got", "take", "took", "make", "made", "say", "said", "see",
        "saw", "know", "knew", "think", "thought", "i", "you", "he", "she", "it", "we", "they", "me", "him", "her",
        "us", "them", "my", "your", "his", "its", "our", "their", "this", "that", "these", "those", "who", "what",
        "which", "where", "when", "how", "why", "just", "also", "only", "even", "still", "now", "here", "there", "very",
        "well", "back", "way", "own", "new", "old", "good", "great", "first", "last" };
    return words;
}

std::unordered_set<std::string> const& VocabularyRescorer::spanStopwords()
{
    static std::unordered_set<std::string> const words = [] {
        // A copy is thinned out, so the shared single-word list keeps these words. What remains is
        // a subset: "new" is missing here while "the" is in both. A word added to the single-word
        // list joins this one too unless it is erased below.
        auto kept = singleWordStopwords();
        for (auto const* word : { "go", "goes", "went", "come", "comes", "came", "get", "got", "take", "took", "make",
                 "made", "say", "said", "see", "saw", "know", "knew", "think", "thought", "just", "also", "only",
                 "even", "still", "now", "here", "there", "very", "well", "back", "way", "own", "new", "old", "good",
                 "great", "first", "last" }) {
            kept.erase(word);
        }
        return kept;
    }();
    return words;
}

} // namespace velquor
