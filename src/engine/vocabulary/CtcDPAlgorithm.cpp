/*
 * Finds where a keyword's tokens best align with per-frame log-probabilities, using CTC-style
 * dynamic programming. The keyword is expanded with blanks around each token, and one step routine
 * advances a row of best scores and spans by one frame. `fillTables` records every row for every
 * keyword prefix, while `MatchFinder` keeps only two working rows and picks score peaks as frames
 * arrive. `findMatches` feeds the finder all frames in order and then asks for its merged matches.
 */
#include "engine/vocabulary/CtcDPAlgorithm.hpp"

#include "engine/vocabulary/ContextBiasingConstants.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velquor {
namespace {

using Kind = CtcDPAlgorithm::ExpandedSymbolKind;

// A token id outside the row makes the path unreachable, while a blank id outside it costs
// nothing, as a wildcard does on any frame. NaN reads as unreachable because it would slip through
// the comparisons in `step` and spread to later rows.
float emission(std::vector<float> const& row, CtcDPAlgorithm::ExpandedSymbol const& symbol, std::int64_t blankId)
{
    auto const value = [&](std::int64_t id, float outside) {
        if (id < 0 || static_cast<std::uint64_t>(id) >= row.size()) {
            return outside;
        }
        float const entry = row[static_cast<std::size_t>(id)];
        return std::isnan(entry) ? CtcDPAlgorithm::unreachable : entry;
    };
    switch (symbol.kind) {
    case Kind::token:
        return value(symbol.tokenId, CtcDPAlgorithm::unreachable);
    case Kind::blank:
        return value(blankId, 0.0f);
    case Kind::wildcard:
        break;
    }
    return 0.0f;
}

// Tells whether a path may jump over the blank between two symbols. For tokens 7, 9 it may; for 7,
// 7 it may not, because without a blank between them the repeat would read as one held token. The
// first test also keeps `s - 2` from wrapping.
bool skipAllowed(std::vector<CtcDPAlgorithm::ExpandedSymbol> const& symbols, std::size_t s)
{
    if (s < 2) {
        return false;
    }
    auto const& into = symbols[s];
    auto const& from = symbols[s - 2];
    switch (into.kind) {
    case Kind::token:
        return !(from.kind == Kind::token && from.tokenId == into.tokenId);
    case Kind::wildcard:
        return from.kind != Kind::wildcard;
    case Kind::blank:
        break;
    }
    return false;
}

// One row of the working tables: best score, entry frame and end frame per position.
struct WorkingRow {
    std::vector<float> alpha;
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> end;

    explicit WorkingRow(std::size_t positions)
        : alpha(positions, CtcDPAlgorithm::unreachable)
        , start(positions, 0)
        , end(positions, 0)
    {
    }
};

// Row r of the working tables from row r - 1 and frame r - 1.
void step(WorkingRow const& previous, WorkingRow& current, std::vector<float> const& frame,
    std::vector<CtcDPAlgorithm::ExpandedSymbol> const& symbols, std::int64_t blankId, std::size_t r)
{
    auto const positions = symbols.size();
    // Position 0 scores 0 in every row, so a match can begin at any frame without paying for what
    // came before.
    current.alpha[0] = 0.0f;
    // A path leaving position 0 at row r + 1 copies this r, which is the zero-based index of the
    // first frame it consumes.
    current.start[0] = static_cast<std::int64_t>(r);
    current.end[0] = 0;
    for (std::size_t s = 1; s < positions; ++s) {
        // Staying, advancing one position and skipping a blank are tried in that order; with
        // strict comparisons a tie goes to the earlier choice.
        auto best = previous.alpha[s];
        auto from = s;
        if (previous.alpha[s - 1] > best) {
            best = previous.alpha[s - 1];
            from = s - 1;
        }
        if (skipAllowed(symbols, s) && previous.alpha[s - 2] > best) {
            best = previous.alpha[s - 2];
            from = s - 2;
        }
        if (best <= CtcDPAlgorithm::reachabilityCutoff) {
            // Unreached: the spans keep their initial 0.
            current.alpha[s] = CtcDPAlgorithm::unreachable;
            current.start[s] = 0;
            current.end[s] = 0;
            continue;
        }
        current.alpha[s] = best + emission(frame, symbols[s], blankId);
        current.start[s] = previous.start[from];
        // A blank inherits the end, so trailing blanks do not lengthen the span. For other symbols
        // r is one past the zero-based frame just consumed, making the end exclusive.
        current.end[s] = symbols[s].kind == Kind::blank ? previous.end[from] : static_cast<std::int64_t>(r);
    }
}

// The end-of-keyword result of a working row: the last symbol, or the blank after it when that scores higher.
std::size_t endPosition(WorkingRow const& row, std::size_t matched)
{
    return row.alpha[2 * matched - 1] >= row.alpha[2 * matched] ? 2 * matched - 1 : 2 * matched;
}

void recordResults(CtcDPAlgorithm::Tables& tables, WorkingRow const& row, std::size_t r)
{
    // Column l describes the best path through the first l tokens, which ends at position 2l - 1
    // or 2l: for l = 3, position 5 or 6.
    for (std::size_t l = 1; l < tables.columns; ++l) {
        auto const p = endPosition(row, l);
        auto const at = r * tables.columns + l;
        tables.score[at] = row.alpha[p];
        tables.startFrame[at] = row.start[p];
        tables.endFrame[at] = row.end[p];
    }
}

} // namespace

// Blanks land on even positions and keyword symbols on odd ones, a layout that `skipAllowed` and
// `endPosition` rely on. Tokens 5, -1 become blank, 5, blank, wildcard, blank.
std::vector<CtcDPAlgorithm::ExpandedSymbol> CtcDPAlgorithm::expandedSymbols(std::span<std::int64_t const> tokens)
{
    std::vector<ExpandedSymbol> symbols;
    symbols.reserve(2 * tokens.size() + 1);
    symbols.push_back({ Kind::blank, 0 });
    for (auto const token : tokens) {
        if (token == ContextBiasingConstants::wildcardTokenId) {
            symbols.push_back({ Kind::wildcard, 0 });
        } else {
            symbols.push_back({ Kind::token, token });
        }
        symbols.push_back({ Kind::blank, 0 });
    }
    return symbols;
}

std::size_t CtcDPAlgorithm::nonWildcardTokenCount(std::span<std::int64_t const> tokens)
{
    return static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(),
        [](std::int64_t token) { return token != ContextBiasingConstants::wildcardTokenId; }));
}

std::size_t CtcDPAlgorithm::tableBytes(std::size_t frames, std::size_t tokens)
{
    constexpr auto largest = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t entry = sizeof(float) + 2 * sizeof(std::int64_t);
    if (frames >= largest / entry || tokens >= largest / entry) {
        return largest;
    }
    auto const rows = frames + 1;
    auto const columns = tokens + 1;
    // Dividing tests the product of rows, columns and entry size without computing a value that
    // could overflow.
    if (columns > largest / entry / rows) {
        return largest;
    }
    // With a 4-byte float, 10 frames and 3 tokens take 11 * 4 * 20 = 880 bytes here, and the
    // working rows add 2 * 7 * 20 = 280.
    auto const results = rows * columns * entry;
    auto const working = 2 * (2 * tokens + 1) * entry;
    return results > largest - working ? largest : results + working;
}

CtcDPAlgorithm::Tables CtcDPAlgorithm::fillTables(
    Rows const& logProbs, std::span<std::int64_t const> keywordTokens, std::int64_t blankId)
{
    return fillTables(logProbs, 0, logProbs.size(), keywordTokens, blankId);
}

// The caller must keep `first + count` within the rows. Recorded frames count from `first`: with
// `first` at 100, a match entering on frame 103 has start 3.
CtcDPAlgorithm::Tables CtcDPAlgorithm::fillTables(Rows const& logProbs, std::size_t first, std::size_t count,
    std::span<std::int64_t const> keywordTokens, std::int64_t blankId)
{
    auto const symbols = expandedSymbols(keywordTokens);
    auto const positions = symbols.size();
    Tables tables;
    tables.columns = keywordTokens.size() + 1;
    // Column 0 holds score 0, start 0 and end 0 in every row.
    tables.score.assign((count + 1) * tables.columns, 0.0f);
    tables.startFrame.assign(tables.score.size(), 0);
    tables.endFrame.assign(tables.score.size(), 0);

    // Row r depends on row r - 1 only: two working rows serve the whole table.
    WorkingRow previous(positions);
    WorkingRow current(positions);
    previous.alpha[0] = 0.0f;
    recordResults(tables, previous, 0);
    for (std::size_t r = 1; r <= count; ++r) {
        step(previous, current, logProbs[first + r - 1], symbols, blankId, r);
        recordResults(tables, current, r);
        // The swapped-out row holds stale values, which do no harm because `step` writes every
        // position.
        std::swap(previous, current);
    }
    return tables;
}

struct CtcDPAlgorithm::MatchFinder::State {
    // Must stay declared ahead of the two working rows, whose sizes are taken from it during
    // construction.
    std::vector<ExpandedSymbol> symbols;
    std::size_t tokens = 0;
    std::int64_t blankId = 0;
    float threshold = 0;
    float divisor = 1;
    WorkingRow previous;
    WorkingRow current;
    std::size_t rows = 0; // rows consumed
    // The row waiting for its successor to tell whether it is a peak, and the score before it.
    std::optional<Match> pending;
    float beforePending = unreachable;
    std::optional<Match> best; // the first highest row, for when no row is a peak
    std::vector<Match> peaks;

    State(std::span<std::int64_t const> keywordTokens, std::int64_t blank, float minimum)
        : symbols(expandedSymbols(keywordTokens))
        , tokens(keywordTokens.size())
        , blankId(blank)
        , threshold(minimum)
        , previous(symbols.size())
        , current(symbols.size())
    {
        auto const counted = nonWildcardTokenCount(keywordTokens);
        // Wildcards add nothing to a score, so they are left out of the average: -6 over three
        // real tokens gives -2. A keyword of wildcards alone divides by 1.
        divisor = counted > 0 ? static_cast<float>(counted) : 1.0f;
        previous.alpha[0] = 0.0f;
    }

    void decidePending(float next)
    {
        // The mixed comparisons make a plateau yield one peak, at its last row: in -3, -1, -1, -2
        // only the second -1 qualifies.
        if (pending && pending->score >= beforePending && pending->score > next && pending->score >= threshold) {
            peaks.push_back(*pending);
        }
    }
};

CtcDPAlgorithm::MatchFinder::MatchFinder(
    std::span<std::int64_t const> keywordTokens, std::int64_t blankId, float threshold)
    : state_(std::make_unique<State>(keywordTokens, blankId, threshold))
{
}

// These are defaulted here, where `State` is a complete type and can be destroyed. A moved-from
// finder has no state and must not be advanced or queried.
CtcDPAlgorithm::MatchFinder::MatchFinder(MatchFinder&&) noexcept = default;
CtcDPAlgorithm::MatchFinder& CtcDPAlgorithm::MatchFinder::operator=(MatchFinder&&) noexcept = default;
CtcDPAlgorithm::MatchFinder::~MatchFinder() = default;

void CtcDPAlgorithm::MatchFinder::advance(std::vector<float> const& frame)
{
    auto& s = *state_;
    if (s.tokens == 0) {
        return;
    }
    ++s.rows;
    step(s.previous, s.current, frame, s.symbols, s.blankId, s.rows);
    std::swap(s.previous, s.current);
    // Each keyword symbol consumes at least one frame, so with fewer rows than tokens no complete
    // match can exist yet.
    if (s.rows < s.tokens) {
        return;
    }
    // After the swap `previous` is the row just computed.
    auto const& row = s.previous;
    auto const p = endPosition(row, s.tokens);
    Match const here { row.alpha[p] / s.divisor, row.start[p], row.end[p] };
    // The waiting row has to be judged before it is replaced, while `beforePending` still holds
    // the score of the row ahead of it.
    s.decidePending(here.score);
    if (s.pending) {
        s.beforePending = s.pending->score;
    }
    s.pending = here;
    if (here.score > (s.best ? s.best->score : unreachable)) {
        s.best = here;
    }
}

std::vector<CtcDPAlgorithm::Match> CtcDPAlgorithm::MatchFinder::matches() const
{
    auto& s = *state_;
    if (s.tokens == 0 || s.rows < s.tokens) {
        return {};
    }
    // Working on a copy leaves the finder unchanged, so more frames can follow. The last row has
    // no successor and is judged here without one.
    auto peaks = s.peaks;
    if (s.pending && s.pending->score >= s.beforePending && s.pending->score > unreachable
        && s.pending->score >= s.threshold) {
        peaks.push_back(*s.pending);
    }
    if (peaks.empty()) {
        // No row above unreachable leaves the first row, as a search from unreachable does.
        auto const fallback = s.best ? *s.best : Match { unreachable, 0, 0 };
        if (fallback.score >= s.threshold) {
            peaks.push_back(fallback);
        }
    }
    // The merge below compares each match only with the last one kept, which needs ascending
    // starts.
    std::stable_sort(
        peaks.begin(), peaks.end(), [](Match const& a, Match const& b) { return a.startFrame < b.startFrame; });
    std::vector<Match> merged;
    for (auto const& match : peaks) {
        // Ends are exclusive, so spans that merely touch merge as well: 2 to 5 and 5 to 8 become
        // one.
        if (!merged.empty() && merged.back().endFrame >= match.startFrame) {
            auto& kept = merged.back();
            // The start is settled before the score is overwritten, as it depends on the old
            // score. Spans 2 to 6 at -2 and 4 to 9 at -1 merge into 4 to 9 at -1.
            kept.startFrame = match.score > kept.score ? match.startFrame : kept.startFrame;
            kept.score = std::max(kept.score, match.score);
            kept.endFrame = std::max(kept.endFrame, match.endFrame);
        } else {
            merged.push_back(match);
        }
    }
    return merged;
}

std::vector<CtcDPAlgorithm::Match> CtcDPAlgorithm::findMatches(
    Rows const& logProbs, std::span<std::int64_t const> keywordTokens, std::int64_t blankId, float threshold)
{
    // The size check assumes a single frame because the finder's memory grows with the keyword's
    // length and its peaks, not with a full table of frames.
    if (logProbs.empty() || keywordTokens.empty() || logProbs.size() < keywordTokens.size()
        || tableBytes(1, keywordTokens.size()) > maximumTableBytes) {
        return {};
    }
    MatchFinder finder(keywordTokens, blankId, threshold);
    for (auto const& frame : logProbs) {
        finder.advance(frame);
    }
    return finder.matches();
}

} // namespace velquor
