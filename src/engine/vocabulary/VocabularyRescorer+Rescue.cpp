/*
 * Corrects one transcript from start to end: tokens become timed words, two searches propose
 * replacements, and one pass settles which are applied. The term search and the keyword spotter
 * append to the same pending list, which may hold rival proposals for the same words. Proposals
 * name words by index, so the word list has to stay as it is until applyReplacements, which takes
 * both lists over and edits the words in place. The spotter pass places a term by the time of its
 * detection, then puts it through text checks before the CTC comparison.
 */
#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "engine/vocabulary/VocabularyRescorer.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velquor {

namespace {

constexpr float rescueMinScore = -10.0F;
constexpr std::size_t rescueMaxWords = 4;
constexpr float similarityBucketWidth = 0.05F;

// Times divided by the frame duration must stay far inside 64 bits, so that adding a margin cannot overflow.
bool countableInFrames(double seconds, double frameDuration)
{
    double const frames = seconds / frameDuration;
    return std::isfinite(frames) && std::abs(frames) < 0x1p62;
}

} // namespace

VocabularyRescorer::RescoreOutput VocabularyRescorer::ctcTokenRescore(std::string const& transcript,
    std::vector<TokenTiming> const& tokenTimings, CtcDPAlgorithm::Rows const& logProbs, double frameDuration, float cbw,
    double marginSeconds, float minSimilarity) const
{
    RescoreOutput const unchanged { transcript, {}, false };
    auto words = makeWordTimings(tokenTimings);
    if (words.empty() || logProbs.empty()) {
        return unchanged;
    }
    // Written as a negated comparison so that NaN is refused as well as zero and negatives, before
    // the same condition divides by the value.
    if (!(frameDuration > 0) || !std::isfinite(frameDuration) || !countableInFrames(marginSeconds, frameDuration)) {
        return unchanged;
    }
    for (auto const& word : words) {
        if (!countableInFrames(word.startTime, frameDuration) || !countableInFrames(word.endTime, frameDuration)) {
            return unchanged;
        }
    }
    FrameContext const frames { logProbs, frameDuration, cbw, marginSeconds };
    auto const forms = vocabularyFormSet();
    auto pending = collectTermCandidates(words, frames, minSimilarity, forms);
    if (config_.spotterRescueEnabled
        && static_cast<std::int64_t>(vocabulary_.terms.size()) <= ContextBiasingConstants::largeVocabThreshold) {
        spotterRescue(words, frames, forms, pending);
    }
    return applyReplacements(std::move(pending), std::move(words));
}

void VocabularyRescorer::spotterRescue(std::vector<WordTiming> const& words, FrameContext const& frames,
    std::unordered_set<std::string> const& vocabularyForms, std::vector<PendingReplacement>& pending) const
{
    auto detections
        = spotter_.spotKeywordsFromLogProbs(frames.logProbs, frames.frameDuration, vocabulary_, rescueMinScore)
              .detections;
    // Proposals that tie in applyReplacements keep the order they were appended in, so the
    // better-scored detection wins such a tie.
    std::stable_sort(
        detections.begin(), detections.end(), [](auto const& a, auto const& b) { return a.score > b.score; });
    std::unordered_set<std::string> seen;
    for (auto const& detection : detections) {
        auto const& term = detection.term;
        if (static_cast<std::int64_t>(lumora::text::graphemeCount(term.text())) < vocabulary_.minTermLength) {
            continue;
        }
        auto const indices = wordIndices(words, detection.startTime, detection.endTime);
        if (indices.empty() || indices.size() > rescueMaxWords) {
            continue;
        }
        // wordIndices gives consecutive indices, so the first one and the count name the span:
        // ":3:2" is words 3 and 4. The key is stored before the checks below, so a pair they
        // reject is not tried again.
        auto const key
            = term.textLowercased() + ":" + std::to_string(indices.front()) + ":" + std::to_string(indices.size());
        if (!seen.insert(key).second) {
            continue;
        }
        std::string phrase;
        for (auto const index : indices) {
            phrase += (phrase.empty() ? "" : " ") + words[static_cast<std::size_t>(index)].word;
        }
        auto const normalized = normalizeForMatching(phrase);
        // Words that already spell some vocabulary term or alias stay, even if another term was
        // detected over them.
        if (vocabularyForms.contains(normalized) || normalized == normalizeForMatching(term.text())) {
            continue;
        }
        auto const& ids = term.ctcTokenIds() ? term.ctcTokenIds() : term.tokenIds();
        if (!ids || ids->empty()) {
            continue;
        }
        auto const& stopwords = singleWordStopwords();
        bool const allStopwords = std::all_of(indices.begin(), indices.end(), [&](std::int64_t index) {
            return stopwords.contains(normalizeForMatching(words[static_cast<std::size_t>(index)].word));
        });
        // A longer span is dropped only when all its words are stopwords: "in the" goes, "in
        // boston" stays for the similarity check.
        if (indices.size() == 1 ? stopwords.contains(normalized) : allStopwords) {
            continue;
        }
        float best = 0;
        for (auto const& form : normalizedForms(term)) {
            best = std::max(best, stringSimilarity(normalized, form.normalized));
        }
        float const floor
            = indices.size() == 1 ? config_.spotterRescueMinSimilarity : config_.spotterRescueMultiWordMinSimilarity;
        // The term's own minimum can raise the floor but not lower it: with 0.5 and 0.7 the limit
        // is 0.7.
        if (best < std::max(floor, term.minSimilarity().value_or(0.0F))) {
            continue;
        }
        auto const& first = words[static_cast<std::size_t>(indices.front())];
        auto const& last = words[static_cast<std::size_t>(indices.back())];
        proposeIfCtcAgrees({ std::move(phrase), term.text(), *ids, best, static_cast<std::int64_t>(indices.size()),
                               indices, first.startTime, last.endTime },
            frames, pending);
    }
}

std::vector<std::int64_t> VocabularyRescorer::wordIndices(
    std::vector<WordTiming> const& words, double startTime, double endTime)
{
    if (words.empty() || !(startTime < endTime)) {
        return {};
    }
    std::vector<std::int64_t> collected;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Both ends are inclusive: for a detection from 1.0 to 1.4, a word that ends at 1.0 is
        // collected. The break below needs the words in order of start time.
        if (words[i].endTime < startTime) {
            continue;
        }
        if (words[i].startTime > endTime) {
            break;
        }
        collected.push_back(static_cast<std::int64_t>(i));
    }
    if (!collected.empty()) {
        // Uneven timings can leave a gap in the indices, and only the run before it is kept: 2, 3,
        // 5 gives 2, 3.
        std::vector<std::int64_t> run { collected.front() };
        for (std::size_t i = 1; i < collected.size() && collected[i] == run.back() + 1; ++i) {
            run.push_back(collected[i]);
        }
        return run;
    }
    // No word overlaps the detection, so the one with the nearest centre is taken, at whatever
    // distance. A centre of 2.1 picks a word from 2.5 to 2.9 (0.6 away) over one from 1.0 to 1.6
    // (0.8 away); on a tie the earlier word stays.
    double const centre = (startTime + endTime) / 2;
    std::size_t nearest = 0;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < words.size(); ++i) {
        double const distance = std::abs((words[i].startTime + words[i].endTime) / 2 - centre);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = i;
        }
    }
    return { static_cast<std::int64_t>(nearest) };
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::applyReplacements(
    std::vector<PendingReplacement> pending, std::vector<WordTiming> words)
{
    auto const bucket = [](PendingReplacement const& p) { return std::lround(p.similarity / similarityBucketWidth); };
    // Similarities 0.91 and 0.88 both round to bucket 18, so the shorter span goes first even if
    // it is the 0.88 one. Whole buckets keep this a valid sort order, which a test for nearly
    // equal values would not.
    std::stable_sort(pending.begin(), pending.end(), [&](auto const& a, auto const& b) {
        if (bucket(a) != bucket(b)) {
            return bucket(a) > bucket(b);
        }
        if (a.candidate.spanLength != b.candidate.spanLength) {
            return a.candidate.spanLength < b.candidate.spanLength;
        }
        return a.similarity > b.similarity;
    });
    RescoreOutput output;
    std::unordered_set<std::int64_t> replaced;
    for (auto& replacement : pending) {
        auto const& indices = replacement.candidate.spanIndices;
        if (std::any_of(indices.begin(), indices.end(), [&](std::int64_t i) { return replaced.contains(i); })) {
            continue;
        }
        for (std::size_t k = 0; k < indices.size(); ++k) {
            // The first word carries the whole replacement and the others are emptied, not erased,
            // since erasing would shift the indices of later proposals.
            words[static_cast<std::size_t>(indices[k])].word = k == 0 ? replacement.result.replacement : std::string();
            replaced.insert(indices[k]);
        }
        output.replacements.push_back({ replacement.candidate.originalPhrase, replacement.result.originalScore,
            replacement.result.replacement, replacement.result.boostedVocabScore, true, replacement.result.reason });
    }
    for (auto const& word : words) {
        if (!word.word.empty()) {
            output.text += (output.text.empty() ? "" : " ") + word.word;
        }
    }
    // Stays false when only the spacing differs from the transcript.
    output.wasModified = !output.replacements.empty();
    return output;
}

} // namespace velquor
