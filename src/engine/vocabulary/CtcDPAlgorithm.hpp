#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velquor {

// Best-path alignment of one keyword's CTC token ids with per-frame log-probabilities, with a free start and a free
// end. Pure functions over values: any thread.
class CtcDPAlgorithm {
public:
    CtcDPAlgorithm() = delete;

    using Rows = std::vector<std::vector<float>>;

    enum class ExpandedSymbolKind { token, blank, wildcard };
    struct ExpandedSymbol {
        ExpandedSymbolKind kind = ExpandedSymbolKind::blank;
        std::int64_t tokenId = 0; // of a token only

        bool operator==(ExpandedSymbol const&) const = default;
    };

    // For each row r (frames 0 to r-1 consumed) and matched count l: the best score and the span of its path.
    struct Tables {
        std::size_t columns = 0; // N + 1
        std::vector<float> score; // row-major, (T + 1) × columns
        std::vector<std::int64_t> startFrame; // inclusive
        std::vector<std::int64_t> endFrame; // exclusive

        float scoreAt(std::size_t row, std::size_t column) const { return score[row * columns + column]; }
        std::int64_t startAt(std::size_t row, std::size_t column) const { return startFrame[row * columns + column]; }
        std::int64_t endAt(std::size_t row, std::size_t column) const { return endFrame[row * columns + column]; }
    };

    struct Match {
        float score = 0; // normalised
        std::int64_t startFrame = 0; // inclusive
        std::int64_t endFrame = 0; // exclusive

        bool operator==(Match const&) const = default;
    };

    // The value of a state no path reaches, and the cut-off below which a state counts as unreached.
    static constexpr float unreachable = -3.4028235e38f;
    static constexpr float reachabilityCutoff = -1.7014117e38f;
    // Tables past this are never allocated: the keyword is skipped (for a search without tables, when one row of them
    // would pass it).
    static constexpr std::size_t maximumTableBytes = std::size_t { 1 } << 30;

    // blank, symbol, blank, ..., symbol, blank: 2N + 1 symbols; -1 is a wildcard.
    static std::vector<ExpandedSymbol> expandedSymbols(std::span<std::int64_t const> keywordTokens);
    static std::size_t nonWildcardTokenCount(std::span<std::int64_t const> keywordTokens);
    // The bytes the tables of `frames` rows and `tokens` ids take; the largest size when that does not fit.
    static std::size_t tableBytes(std::size_t frames, std::size_t tokens);

    // Requires at least one row and tableBytes within maximumTableBytes (the callers check both). A NaN entry is a
    // state no path reaches.
    static Tables fillTables(Rows const& logProbs, std::span<std::int64_t const> keywordTokens, std::int64_t blankId);
    // The same over rows [first, first + count) of `logProbs`.
    static Tables fillTables(Rows const& logProbs, std::size_t first, std::size_t count,
        std::span<std::int64_t const> keywordTokens, std::int64_t blankId);

    // The matches of one keyword found frame by frame: only the working tables' current row is kept, so many keywords
    // can share one pass over long rows. Feed every row in order, then take the matches; one value per keyword.
    class MatchFinder {
    public:
        MatchFinder(std::span<std::int64_t const> keywordTokens, std::int64_t blankId, float threshold);
        MatchFinder(MatchFinder&&) noexcept;
        MatchFinder& operator=(MatchFinder&&) noexcept;
        ~MatchFinder();

        void advance(std::vector<float> const& frame);
        // What findMatches gives for the rows fed so far.
        std::vector<Match> matches() const;

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // The local peaks of the normalised end-of-keyword score at or above `threshold` (else the best row, when it
    // is), by start frame, overlapping and touching spans merged. Empty for no rows, no tokens or fewer rows than
    // tokens, or a keyword past the table limit. Keeps no tables: memory grows with the keyword only.
    static std::vector<Match> findMatches(
        Rows const& logProbs, std::span<std::int64_t const> keywordTokens, std::int64_t blankId, float threshold);
};

} // namespace velquor
