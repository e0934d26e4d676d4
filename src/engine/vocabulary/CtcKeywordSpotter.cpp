/*
 * Scores vocabulary terms against per-frame CTC log-probabilities in two ways: a search over all
 * rows that reports the matches of each term, and a single best alignment inside a given frame
 * window. Both leave the dynamic programming to CtcDPAlgorithm and add the length and size checks,
 * thresholds and frame conversion around it. Neither changes the object, and blankId_ is the only
 * member they read.
 */
#include "engine/vocabulary/CtcKeywordSpotter.hpp"

#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <limits>

namespace velquor {

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, std::int64_t blankId)
    : logger_("CtcKeywordSpotter")
    , models_(std::move(models))
    , blankId_(blankId)
{
}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsFromLogProbs(CtcDPAlgorithm::Rows logProbs,
    double frameDuration, CustomVocabularyContext const& customVocabulary, std::optional<float> minScore) const
{
    SpotKeywordsResult result;
    if (logProbs.empty()) {
        return result;
    }
    auto const frames = static_cast<std::int64_t>(logProbs.size());
    // One pass over the rows for all terms: long rows are read from memory once, not once per term.
    std::vector<std::pair<CustomVocabularyTerm const*, CtcDPAlgorithm::MatchFinder>> finders;
    for (auto const& term : customVocabulary.terms) {
        if (static_cast<std::int64_t>(lumora::text::graphemeCount(term.text())) < customVocabulary.minTermLength) {
            continue;
        }
        // CTC ids win whenever they are present, even when the list is empty: such a term is
        // skipped, not retried with its general ids.
        auto const& ids = term.ctcTokenIds() ? term.ctcTokenIds() : term.tokenIds();
        if (!ids || ids->empty() || ids->size() > logProbs.size()
            || CtcDPAlgorithm::tableBytes(1, ids->size()) > CtcDPAlgorithm::maximumTableBytes) {
            continue;
        }
        // With a minScore of -10, a term of 5 tokens has 2 extra and gets -12, while one of 2
        // tokens is clamped to 0 extra and keeps -10. The default threshold is not relaxed by
        // length.
        auto const extra = std::max<std::int64_t>(
            0, static_cast<std::int64_t>(ids->size()) - ContextBiasingConstants::baselineTokenCountForThreshold);
        float const threshold = minScore
            ? *minScore - ContextBiasingConstants::thresholdRelaxationPerToken * static_cast<float>(extra)
            : ContextBiasingConstants::defaultMinSpotterScore;
        finders.emplace_back(&term, CtcDPAlgorithm::MatchFinder(*ids, blankId_, threshold));
    }
    for (auto const& frame : logProbs) {
        for (auto& [term, finder] : finders) {
            finder.advance(frame);
        }
    }
    for (auto const& [term, finder] : finders) {
        for (auto const& match : finder.matches()) {
            result.detections.push_back({ *term, match.score, frames, match.startFrame, match.endFrame,
                static_cast<double>(match.startFrame) * frameDuration,
                static_cast<double>(match.endFrame) * frameDuration });
        }
    }
    // The rows can be moved only here, after the finders have read them; the row count was taken
    // before.
    result.logProbs = std::move(logProbs);
    result.frameDuration = frameDuration;
    result.totalFrames = frames;
    return result;
}

CtcKeywordSpotter::Alignment CtcKeywordSpotter::bestAlignment(CtcDPAlgorithm::Rows const& logProbs,
    std::span<std::int64_t const> keywordTokens, std::int64_t startFrame, std::int64_t endFrame) const
{
    auto const frames = static_cast<std::int64_t>(logProbs.size());
    auto const lo = std::max<std::int64_t>(startFrame, 0);
    auto const hi = std::min(endFrame, frames);
    auto const n = static_cast<std::int64_t>(keywordTokens.size());
    Alignment const none { lo, lo, -std::numeric_limits<float>::infinity() };
    // An inverted window gives a negative length, so this test must come before the cast to an
    // unsigned count.
    if (hi - lo <= 0 || n == 0 || hi - lo < n) {
        return none;
    }
    auto const count = static_cast<std::size_t>(hi - lo);
    if (CtcDPAlgorithm::tableBytes(count, keywordTokens.size()) > CtcDPAlgorithm::maximumTableBytes) {
        return none;
    }
    auto const tables
        = CtcDPAlgorithm::fillTables(logProbs, static_cast<std::size_t>(lo), count, keywordTokens, blankId_);
    auto const column = keywordTokens.size();
    float best = CtcDPAlgorithm::unreachable;
    std::size_t bestRow = 0;
    // Row r covers the window's first r frames, so the scan starts at the token count. The strict
    // comparison keeps the earliest end among equal scores.
    for (auto r = column; r <= count; ++r) {
        if (tables.scoreAt(r, column) > best) {
            best = tables.scoreAt(r, column);
            bestRow = r;
        }
    }
    // Wildcards do not count: a sum of -12 over 4 tokens, one a wildcard, gives -4. A keyword of
    // wildcards alone keeps its sum, which avoids dividing by zero.
    auto const counted = CtcDPAlgorithm::nonWildcardTokenCount(keywordTokens);
    float const score = counted > 0 ? best / static_cast<float>(counted) : best;
    return { lo + tables.startAt(bestRow, column), lo + tables.endAt(bestRow, column), score };
}

} // namespace velquor
