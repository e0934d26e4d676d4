#pragma once

#include "engine/asr/ASRResult.hpp"
#include "engine/asr/AsrModelVersion.hpp"
#include "engine/asr/ChunkToken.hpp"
#include "engine/asr/SequenceMatch.hpp"
#include "engine/asr/TdtHypothesis.hpp"
#include "engine/asr/TdtTokenFilters.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "engine/foundation/Language.hpp"
#include "runtime/Task.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace velquor {

class AsrManager;

// Transcribes a recording longer than one model window: plans overlapping chunks on the encoder-frame grid, decodes
// them on a pool of recognisers and joins their token streams. A value copied freely; its operations keep no state
// and may run from any thread.
class ChunkProcessor {
public:
    struct ChunkStartDecision {
        std::int64_t start = 0; // sample where the chunk proper begins
        bool useWarmupPrefix = false;

        friend bool operator==(ChunkStartDecision const&, ChunkStartDecision const&) = default;
    };

    // All in samples.
    struct ChunkGeometry {
        std::int64_t chunkSamples = 0;
        std::int64_t strideSamples = 0;
        std::int64_t melContextSamples = 0;
        std::int64_t warmupPrefixSamples = 0;
    };

    // The samples one plan entry reads and how its chunk is decoded.
    struct ChunkWindow {
        std::int64_t readStart = 0; // first sample read
        std::int64_t readCount = 0;
        std::int64_t startSample = 0; // fixes the chunk's global frame offset
        std::int64_t contextSamples = 0; // leading samples handed to the decode as context
        std::int64_t nominalEnd = 0;
        std::int64_t end = 0;
        bool isLast = false;
        std::optional<std::int64_t> warmupStartFrame; // present only with a warm-up prefix
    };

    struct TaskResult {
        std::int64_t index = 0;
        std::vector<ChunkToken> tokens;
        std::int64_t workerIndex = 0;
    };

    struct IndexedToken {
        std::int64_t index = 0; // position in its whole stream
        ChunkToken token;
        double start = 0; // seconds
        double end = 0; // seconds
    };

    // What the dual-decode probe measured of plans A, B and C, and the plan it chooses.
    struct DualDecodeProbe {
        std::int64_t countA = 0;
        std::int64_t countB = 0;
        std::int64_t countC = 0;
        float meanA = 0; // -inf without tokens
        float meanB = 0;
        float meanC = 0;
        float ratioB = 1; // B/A
        float ratioC = 1; // C/A
        float agreement = 1; // share of A's tokens that C has within the tolerance

        // From each plan's probe lists (C's compared with A's index by index); `toleranceFrames` bounds agreement.
        static DualDecodeProbe measure(std::vector<std::vector<ChunkToken>> const& a,
            std::vector<std::vector<ChunkToken>> const& b, std::vector<std::vector<ChunkToken>> const& c,
            std::int64_t toleranceFrames);
        // 'A', 'B' or 'C'.
        char choice() const;
        // The debug line "[dual-decode probe] A=(n=…".
        std::string line() const;
    };

    using ProgressHandler = std::function<void(double fraction)>;
    using CaseVariantIds = std::unordered_map<std::int64_t, std::int64_t>;

    // `overlapSeconds` must be finite and not negative.
    ChunkProcessor(std::shared_ptr<AudioSampleSource const> sampleSource, std::int64_t totalSamples, AppLogger logger,
        double overlapSeconds, std::int64_t melContextSamples, std::int64_t noMelWarmupPrefixFrames);

    AudioSampleSource const& sampleSource() const { return *sampleSource_; }
    std::int64_t totalSamples() const { return totalSamples_; }
    double overlapSeconds() const { return overlapSeconds_; }

    // Decodes every chunk on a pool of at most the configured concurrency, each on one worker at a time, and merges
    // the streams; the first failure stops the other chunks, waits for them and is rethrown. `progressHandler` runs
    // on the executor's threads. The dual-decode path is taken for version 3 with arbitration on and mel context off.
    lumora::Task<ASRResult> process(std::shared_ptr<AsrManager> manager, std::chrono::nanoseconds startUptime,
        ProgressHandler progressHandler, std::optional<Language> language) const;
    // Chooses between three chunk plans by decoding a few windows under each, then decodes the rest with the chosen
    // one, one window after another on the first worker.
    lumora::Task<ASRResult> processWithDualDecode(std::shared_ptr<AsrManager> manager,
        std::vector<std::shared_ptr<AsrManager>> workers, std::int64_t decoderLayers, std::int64_t maxModelSamples,
        std::chrono::nanoseconds startUptime, ProgressHandler progressHandler, std::optional<Language> language) const;

    // The calling recogniser first, then recognisers sharing its models; none when `size` < 1 or it has no models.
    std::optional<std::vector<std::shared_ptr<AsrManager>>> makeWorkerPool(
        std::shared_ptr<AsrManager> const& manager, std::int64_t size) const;

    // Planning.
    ChunkGeometry chunkGeometry(bool melChunkContext, std::optional<AsrModelVersion> modelVersion) const;
    std::int64_t strideSamples(std::int64_t chunkSamples) const;
    std::vector<ChunkStartDecision> uniformChunkStarts(std::int64_t strideSamples) const;
    // Reads at most a few windows per boundary from the source, never the whole recording.
    std::vector<ChunkStartDecision> quietChunkStarts(
        std::int64_t chunkSamples, std::int64_t strideSamples, bool useWarmupPrefix) const;
    bool speechFollows(std::int64_t start) const;
    float meanSquareEnergy(std::int64_t center, std::int64_t halfWidth) const;
    // The window of plan entry `k`; none when it would be empty.
    std::optional<ChunkWindow> chunkWindow(
        std::int64_t k, ChunkStartDecision const& decision, ChunkGeometry const& geometry) const;

    // Merging.
    static std::vector<ChunkToken> zipTokens(std::span<std::int64_t const> ids,
        std::span<std::int64_t const> timestamps, std::span<float const> confidences,
        std::span<std::int64_t const> durations);
    // The hypothesis as a token list: empty when it has no tokens or the encoder length is 0; durations that do not
    // line up become zeros. Throws ASRError (processingFailed) when ids, timestamps and confidences differ in count.
    static std::vector<ChunkToken> tokensOf(TdtHypothesis const& hypothesis, std::int64_t encoderLength);
    std::vector<ChunkToken> mergeTokenStreams(std::vector<ChunkToken> const& left, std::vector<ChunkToken> const& right,
        std::optional<std::set<std::int64_t>> const& boundaryTokenIds,
        std::optional<CaseVariantIds> const& caseVariantIds) const;
    static std::vector<ChunkToken> mergeAtMidpoint(std::vector<ChunkToken> const& left,
        std::vector<ChunkToken> const& right, std::optional<std::set<std::int64_t>> const& boundaryTokenIds,
        double leftEnd, double rightStart);
    static std::vector<ChunkToken> mergeAlignedOverlap(std::vector<SequenceMatch> const& pairs,
        std::vector<IndexedToken> const& leftOverlap, std::vector<IndexedToken> const& rightOverlap,
        std::vector<ChunkToken> const& left, std::vector<ChunkToken> const& right,
        std::optional<std::set<std::int64_t>> const& boundaryTokenIds);
    static bool tokensMatch(IndexedToken const& a, IndexedToken const& b,
        std::optional<CaseVariantIds> const& caseVariantIds, double tolerance);
    static std::optional<std::set<std::int64_t>> wordBoundaryTokenIds(TokenVocabulary const& vocabulary);
    static std::optional<CaseVariantIds> caseVariantIds(TokenVocabulary const& vocabulary);
    static bool containsWordCharacter(std::string const& text);
    static void sortByTimestamp(std::vector<ChunkToken>& tokens);
    std::vector<ChunkToken> removeCaseVariantDuplicates(
        std::vector<ChunkToken> tokens, TokenVocabulary const& vocabulary) const;

    // Joins chunk lists in order (a single list is only sorted) and removes case-variant duplicates.
    std::vector<ChunkToken> mergeChunkLists(
        std::vector<std::vector<ChunkToken>> const& chunks, TokenVocabulary const& vocabulary) const;
    // What one seam's scan of the stream so far leaves for the next: its first `settled` tokens are unchanged since
    // and all end by `windowStart` (seconds).
    struct SeamScan {
        std::size_t settled = 0;
        double windowStart = 0;
    };
    // How many tokens at the start of `left` no merge with `right` can touch. `scan` carries what the previous seam
    // learnt of the same stream, whose returned prefix the caller keeps unchanged until the next call, so the scan
    // starts there instead of at the stream's start.
    std::size_t untouchedPrefix(std::vector<ChunkToken> const& left, std::vector<ChunkToken> const& right,
        std::optional<std::set<std::int64_t>> const& boundaryTokenIds, SeamScan& scan) const;
    // The merged stream as one result from `manager`'s vocabulary; the duration is the whole recording's.
    ASRResult assemble(
        AsrManager const& manager, std::vector<ChunkToken> const& tokens, std::chrono::nanoseconds startUptime) const;

private:
    std::shared_ptr<AudioSampleSource const> sampleSource_;
    std::int64_t totalSamples_;
    AppLogger logger_;
    double overlapSeconds_;
    std::int64_t melContextSamples_;
    std::int64_t noMelWarmupPrefixFrames_;
};

} // namespace velquor
