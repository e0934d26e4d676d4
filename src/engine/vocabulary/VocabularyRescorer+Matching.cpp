/*
 * Finds places in a transcript where a vocabulary term may have been misheard and keeps those the
 * CTC model's frame scores support. `collectTermCandidates` sorts each usable term's forms by word
 * count and sends them to a search over word spans or over single words and their joined
 * neighbours. Both searches first filter by string similarity, then pass each survivor to
 * `proposeIfCtcAgrees`, which scores it against the heard phrase over the same frames. Accepted
 * proposals are appended to one shared list, grouped by term in vocabulary order; overlaps between
 * them are not resolved here.
 */
#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "engine/vocabulary/VocabularyRescorer.hpp"
#include "platform/text/TextFolding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velquor {

namespace {

// Lower bound for matches covering several words: a term may ask for more similarity, but a
// smaller minimum is raised to this.
constexpr float multiWordSimilarityFloor = 0.55F;
constexpr std::int64_t longestSpan = 4;
// From this similarity on, a neighbouring word counts as a match of its own and is not swallowed
// into a compound.
constexpr float compoundBlockSimilarity = 0.9F;
constexpr std::size_t twoWordCompoundMinCharacters = 4;
constexpr std::size_t threeWordCompoundMinCharacters = 8;

std::size_t characterCount(std::string_view text) { return lumora::text::graphemeCount(text); }

// The range must lie within `words`; it is not checked here. The words are joined as transcribed,
// not normalised.
std::string joinedWords(std::vector<VocabularyRescorer::WordTiming> const& words, std::size_t from, std::size_t count)
{
    std::string phrase;
    for (std::size_t i = from; i < from + count; ++i) {
        phrase += (i > from ? " " : "") + words[i].word;
    }
    return phrase;
}

std::vector<std::int64_t> consecutive(std::size_t from, std::size_t count)
{
    std::vector<std::int64_t> indices;
    for (std::size_t i = from; i < from + count; ++i) {
        indices.push_back(static_cast<std::int64_t>(i));
    }
    return indices;
}

// The first non-empty piece between spaces, or the whole phrase when it has none.
std::string_view firstWordOf(std::string_view phrase)
{
    std::size_t at = 0;
    while (at < phrase.size()) {
        // With no space left, `min` turns npos into the end of the phrase. Leading or doubled
        // spaces give `space == at` and are stepped over, so " New York" gives "New".
        auto const space = std::min(phrase.find(' ', at), phrase.size());
        if (space > at) {
            return phrase.substr(at, space - at);
        }
        at = space + 1;
    }
    return phrase;
}

// Truncates toward zero: 1.0 s with frames of 0.08 s is 12.5 and gives 12. The frame duration must
// not be zero.
std::int64_t framesOf(double seconds, double frameDuration)
{
    return static_cast<std::int64_t>(seconds / frameDuration);
}

} // namespace

// Asks for more similarity when the word is both short in itself and short against the term, as a
// 2-character word is against one of 8 (ratio 0.25). The result is never below `threshold`, and an
// empty term counts as ratio 0.
float VocabularyRescorer::shortWordThreshold(std::string_view word, std::string_view termText, float threshold)
{
    auto const wordLength = characterCount(word);
    auto const termLength = characterCount(termText);
    float const ratio = termLength == 0 ? 0.0F : static_cast<float>(wordLength) / static_cast<float>(termLength);
    if (ratio < ContextBiasingConstants::lengthRatioThreshold
        && wordLength <= static_cast<std::size_t>(ContextBiasingConstants::shortWordMaxLength)) {
        return std::max(ContextBiasingConstants::shortWordSimilarity, threshold);
    }
    return threshold;
}

std::vector<VocabularyRescorer::PendingReplacement> VocabularyRescorer::collectTermCandidates(
    std::vector<WordTiming> const& words, FrameContext const& frames, float minSimilarity,
    std::unordered_set<std::string> const& vocabularyForms) const
{
    std::vector<PendingReplacement> pending;
    for (auto const& term : vocabulary_.terms) {
        if (static_cast<std::int64_t>(characterCount(term.text())) < vocabulary_.minTermLength) {
            continue;
        }
        // The CTC ids win whenever they are present. A present but empty list does not fall back
        // to `tokenIds`; the term is skipped instead.
        auto const& ids = term.ctcTokenIds() ? term.ctcTokenIds() : term.tokenIds();
        if (!ids || ids->empty()) {
            continue;
        }
        auto const forms = normalizedForms(term);
        if (forms.empty()) {
            continue;
        }
        // Holds this term's own forms, so that the searches can tell them from forms belonging
        // only to other terms.
        std::unordered_set<std::string> termForms;
        std::vector<NormalizedForm> multiWord;
        std::vector<NormalizedForm> oneWord;
        for (auto const& form : forms) {
            termForms.insert(form.normalized);
            (form.wordCount >= 2 ? multiWord : oneWord).push_back(form);
        }
        float const termThreshold = term.minSimilarity().value_or(minSimilarity);
        // A term minimum of 0.4 becomes 0.55 for spans, while 0.8 stays 0.8. Single words use the
        // term's minimum without this floor.
        float const spanThreshold = std::max(multiWordSimilarityFloor, termThreshold);
        // A term with forms of both sorts goes through both searches, which may propose it for the
        // same words.
        if (!multiWord.empty()) {
            searchSpans(term, *ids, multiWord, words, frames, spanThreshold, termForms, vocabularyForms, pending);
        }
        if (!oneWord.empty()) {
            searchWords(term, *ids, oneWord, words, frames, termThreshold, termForms, vocabularyForms, pending);
        }
    }
    return pending;
}

void VocabularyRescorer::searchSpans(CustomVocabularyTerm const& term, std::vector<std::int64_t> const& tokens,
    std::vector<NormalizedForm> const& forms, std::vector<WordTiming> const& words, FrameContext const& frames,
    float spanThreshold, std::unordered_set<std::string> const& termForms,
    std::unordered_set<std::string> const& vocabularyForms, std::vector<PendingReplacement>& pending) const
{
    // Reads the first form unchecked, so `forms` must not be empty; the caller sees to that.
    std::int64_t smallest = forms.front().wordCount;
    std::int64_t largest = forms.front().wordCount;
    for (auto const& form : forms) {
        smallest = std::min(smallest, form.wordCount);
        largest = std::max(largest, form.wordCount);
    }
    // Spans may be one word longer than the longest form, to catch a term heard as more words.
    // Forms of 2 and 3 words search spans of 2 to 4. If the shortest form has 5 words, `lo` is 5
    // and `hi` is 4, so nothing is searched.
    auto const lo = std::max<std::int64_t>(2, smallest);
    auto const hi = std::min<std::int64_t>(longestSpan, largest + 1);
    auto const wordCount = static_cast<std::int64_t>(words.size());
    auto const normalizedTerm = normalizeForMatching(term.text());
    for (auto n = lo; n <= hi && n <= wordCount; ++n) {
        // The window slides one word at a time: 5 words and a span of 2 give starts 0 to 3.
        for (std::int64_t s = 0; s + n <= wordCount; ++s) {
            auto const from = static_cast<std::size_t>(s);
            auto const count = static_cast<std::size_t>(n);
            auto phrase = joinedWords(words, from, count);
            auto const normalized = normalizeForMatching(phrase);
            if (normalized.empty()) {
                continue;
            }
            float best = 0;
            for (auto const& form : forms) {
                best = std::max(best, stringSimilarity(normalized, form.normalized));
            }
            // Skips a span that already reads as the term, one that is a form of another term
            // only, and one too unlike every form. An alias of this term passes the first two
            // tests, so it can still be replaced by the term's own text.
            if (normalized == normalizedTerm
                || (vocabularyForms.contains(normalized) && !termForms.contains(normalized)) || best < spanThreshold) {
                continue;
            }
            proposeIfCtcAgrees({ std::move(phrase), term.text(), tokens, best, n, consecutive(from, count),
                                   words[from].startTime, words[from + count - 1].endTime },
                frames, pending);
        }
    }
}

void VocabularyRescorer::searchWords(CustomVocabularyTerm const& term, std::vector<std::int64_t> const& tokens,
    std::vector<NormalizedForm> const& forms, std::vector<WordTiming> const& words, FrameContext const& frames,
    float termThreshold, std::unordered_set<std::string> const& termForms,
    std::unordered_set<std::string> const& vocabularyForms, std::vector<PendingReplacement>& pending) const
{
    auto const normalizedTerm = normalizeForMatching(term.text());
    auto const spanThreshold = std::max(multiWordSimilarityFloor, termThreshold);
    auto const termLength = characterCount(term.text());
    auto const blocks = [&](std::string const& word) {
        return std::any_of(forms.begin(), forms.end(),
            [&](auto const& form) { return stringSimilarity(word, form.normalized) >= compoundBlockSimilarity; });
    };
    // Normalised once and kept at the same index as `words`, empty results included, because
    // neighbours are looked up by position.
    std::vector<std::string> normalizedWords;
    for (auto const& word : words) {
        normalizedWords.push_back(normalizeForMatching(word.word));
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto const& w = normalizedWords[i];
        if (w.empty() || w == normalizedTerm || (vocabularyForms.contains(w) && !termForms.contains(w))) {
            continue;
        }
        float best = 0;
        for (auto const& form : forms) {
            best = std::max(best, stringSimilarity(w, form.normalized));
        }
        // The number of words the best match covers; it decides the threshold and the span
        // proposed below.
        std::size_t n = 1;
        // A next word that normalises to nothing rules out the three-word compound as well, since
        // words are joined only without gaps.
        if (i + 1 < words.size() && !normalizedWords[i + 1].empty()) {
            auto const& next = normalizedWords[i + 1];
            bool const nextBlocks = blocks(next);
            if (termLength >= twoWordCompoundMinCharacters && !nextBlocks) {
                // Joined without a space, so "liv" and "mali" are compared as "livmali" and can
                // match a name that was split in two.
                auto const compound = w + next;
                for (auto const& form : forms) {
                    // The comparison is strict, so on a tie the match covering fewer words stays.
                    if (auto const similarity = stringSimilarity(compound, form.normalized); similarity > best) {
                        best = similarity;
                        n = 2;
                    }
                }
            }
            // Longer terms only, and neither neighbour may match by itself. `best` still holds the
            // better of the one-word and two-word scores, so three words must beat both.
            if (i + 2 < words.size() && !normalizedWords[i + 2].empty() && termLength >= threeWordCompoundMinCharacters
                && !nextBlocks && !blocks(normalizedWords[i + 2])) {
                auto const compound = w + next + normalizedWords[i + 2];
                for (auto const& form : forms) {
                    if (auto const similarity = stringSimilarity(compound, form.normalized); similarity > best) {
                        best = similarity;
                        n = 3;
                    }
                }
            }
        }
        std::string phrase;
        if (n == 1) {
            // A stopword is never replaced on its own, however similar it is. Other single words
            // may face the stricter limit for short words.
            if (singleWordStopwords().contains(w) || best < shortWordThreshold(w, term.text(), termThreshold)) {
                continue;
            }
            phrase = words[i].word;
        } else {
            float threshold = spanThreshold;
            // One stopword among the covered words is enough to raise the limit; `max` keeps it
            // from lowering a stricter one.
            for (std::size_t k = i; k < i + n; ++k) {
                if (spanStopwords().contains(normalizedWords[k])) {
                    threshold = std::max(ContextBiasingConstants::stopwordSpanSimilarity, threshold);
                }
            }
            if (best < threshold) {
                continue;
            }
            phrase = joinedWords(words, i, n);
        }
        // Each starting word gives at most one proposal, but proposals of neighbouring starts can
        // overlap: words 0 and 1 as a compound, then word 1 alone.
        proposeIfCtcAgrees({ std::move(phrase), term.text(), tokens, best, static_cast<std::int64_t>(n),
                               consecutive(i, n), words[i].startTime, words[i + n - 1].endTime },
            frames, pending);
    }
}

void VocabularyRescorer::proposeIfCtcAgrees(
    CTCMatchCandidate candidate, FrameContext const& frames, std::vector<PendingReplacement>& pending) const
{
    auto result = compareWithCTC(candidate, frames);
    if (result.shouldReplace) {
        // Taken out before the candidate is moved into the pending entry.
        float const similarity = candidate.similarity;
        pending.push_back({ std::move(candidate), std::move(result), similarity });
    }
}

VocabularyRescorer::CTCMatchResult VocabularyRescorer::compareWithCTC(
    CTCMatchCandidate const& candidate, FrameContext const& frames) const
{
    auto const k = framesOf(frames.marginSeconds, frames.frameDuration);
    // The window is the span widened by the margin on both sides and cut to the frames that exist.
    // With frames of 0.5 s and a margin of 1 s, a span from 3 s to 4 s is frames 6 to 8 and
    // becomes 4 to 10.
    auto const start = std::max<std::int64_t>(0, framesOf(candidate.spanStartTime, frames.frameDuration) - k);
    auto const end = std::min(
        static_cast<std::int64_t>(frames.logProbs.size()), framesOf(candidate.spanEndTime, frames.frameDuration) + k);
    // All token sequences are aligned within this same window, so their scores can be compared.
    auto const scoreOf = [&](std::vector<std::int64_t> const& tokens) {
        return spotter_.bestAlignment(frames.logProbs, tokens, start, end).score;
    };
    float vocabScore = scoreOf(candidate.vocabTokens);
    auto used = candidate.vocabTokens.size();
    // The term may also have been heard as a continuation, without a word boundary, so that
    // encoding is tried too. The better score counts, and `used` follows it because the boost
    // below depends on the token count.
    auto const alternative = ctcTokenizer_.encodeWithoutBoundary(candidate.vocabTerm);
    if (!alternative.empty() && alternative != candidate.vocabTokens) {
        if (float const score = scoreOf(alternative); score > vocabScore) {
            vocabScore = score;
            used = alternative.size();
        }
    }
    auto const heard = ctcTokenizer_.encode(candidate.originalPhrase);
    // Without tokens the heard phrase cannot be scored, so nothing is replaced. The term's score
    // is returned without the boost in this case.
    if (heard.empty()) {
        return { false, -std::numeric_limits<float>::infinity(), vocabScore, candidate.vocabTerm,
            "Empty tokens for original phrase" };
    }
    float const originalScore = scoreOf(heard);
    // Only the term gets the boost. With a term score of -5, a boost of 3 and a heard score of -3,
    // -2 beats -3 and the term wins although it scored lower at first.
    float const boosted = vocabScore + config_.adaptiveCbw(frames.cbw, static_cast<std::int64_t>(used));
    auto reason = fmt::format("{}: '{}'={:.2f} > '{}'={:.2f}",
        candidate.spanLength < 2 ? "CTC-vs-CTC" : "CTC-vs-CTC (multi-word)", candidate.vocabTerm, boosted,
        candidate.originalPhrase, originalScore);
    // A tie keeps the heard phrase. The term score returned includes the boost, and the
    // replacement takes its capitalisation from the first heard word.
    return { boosted > originalScore, originalScore, boosted,
        applyCapitalization(firstWordOf(candidate.originalPhrase), candidate.vocabTerm), std::move(reason) };
}

} // namespace velquor
