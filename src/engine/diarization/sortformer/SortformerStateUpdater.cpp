/*
 * Keeps the streaming diarization state in step with the model, one run at a time. streamingUpdate
 * cuts the run's probabilities into confirmed and tentative rows, queues the core embeddings in
 * the FIFO and, on overflow, moves the oldest rows to the speaker cache while learning what
 * silence looks like. When the cache outgrows its limit, its rows are scored per speaker, weak
 * ones are ruled out, the best are boosted, and the winners are copied into a new cache.
 * Embeddings and probabilities are separate flat lists that must stay aligned row by row.
 */
#include "engine/diarization/sortformer/SortformerStateUpdater.hpp"

#include "engine/diarization/sortformer/SortformerError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace velquor {
namespace {

constexpr std::int64_t S = SortformerConfig::numSpeakers;
constexpr std::int64_t D = SortformerConfig::preEncoderDims;
constexpr float ln2 = 0.6931472F;
// Marks a frame ruled out for a speaker. Adding a finite boost leaves it at minus infinity, so a
// later boost cannot bring the frame back.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

std::string counts(std::string_view what, std::int64_t needed, std::size_t given)
{
    return std::string(what) + std::to_string(needed) + " > " + std::to_string(given);
}

// `values` must not view `list` itself, since the insertion may reallocate the storage it reads
// from.
void append(std::vector<float>& list, std::span<float const> values)
{
    list.insert(list.end(), values.begin(), values.end());
}

// A count beyond the end empties the list instead of erasing past it.
void dropFront(std::vector<float>& list, std::size_t count)
{
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
}

// Keeps the k highest (score, position) entries in descending score; equal scores keep the earlier arrival.
struct BoundedBest {
    explicit BoundedBest(std::size_t k)
        : k(k)
    {
        // One spare place, because offer() inserts first and drops the surplus entry afterwards.
        entries.reserve(k + 1);
    }

    void offer(float score, std::int64_t position)
    {
        // The k == 0 test must come first, as back() on an empty list is undefined. A full list
        // turns away a score equal to its last one: with k = 2 and the offers 0.5, 0.9, 0.5, the
        // third is refused.
        if (k == 0 || (entries.size() == k && !(score > entries.back().first))) {
            return;
        }
        // Finds the first entry strictly below the score, so an equal score goes in behind those
        // already there.
        auto const at = std::upper_bound(
            entries.begin(), entries.end(), score, [](float value, auto const& entry) { return value > entry.first; });
        entries.insert(at, { score, position });
        if (entries.size() > k) {
            entries.pop_back();
        }
    }

    std::size_t k;
    std::vector<std::pair<float, std::int64_t>> entries;
};

} // namespace

StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
    std::span<float const> chunk, std::span<float const> preds, std::int64_t leftContext,
    std::int64_t rightContext) const
{
    // Both lengths are taken before anything moves. They describe the row layout the model saw,
    // and every offset into `preds` below depends on these old values.
    auto const C = state.spkcacheLength;
    auto const F = state.fifoLength;
    auto const lc = leftContext;
    auto const rc = rightContext;
    auto const given = preds.size();
    if (F > 0) {
        auto const need = S * (C + F);
        if (static_cast<std::int64_t>(given) < need) {
            throw SortformerError::insufficientPredsLength(
                counts("Not enough predictions for FIFO in streaming update: ", need, given));
        }
        // The model scored the queued rows again in this run, so the new probabilities replace the
        // stored ones. With C = 2 and F = 3 they are rows 2 to 4 of `preds`.
        auto const fifoRows = preds.subspan(static_cast<std::size_t>(S * C), static_cast<std::size_t>(S * F));
        state.fifoPreds = std::vector<float>(fifoRows.begin(), fifoRows.end());
    }
    auto const T = static_cast<std::int64_t>(chunk.size()) / D;
    // Rows left for the core once both contexts are taken off; an incomplete trailing row was
    // already dropped by the division.
    auto const K = T - lc - rc;
    // Fewer rows than both contexts is named as the rows the contexts need.
    auto const needChunk = D * (lc + std::max<std::int64_t>(K, rc));
    // For non-negative contexts this fires only when K is negative: with lc = 1, rc = 7 and 6
    // rows, K is -2 and 8 rows are asked for. K = 0 passes and confirms nothing. It must precede
    // the subspan, where a negative K would become a huge size.
    if (static_cast<std::int64_t>(chunk.size()) < needChunk || lc < 0 || rc < 0) {
        throw SortformerError::insufficientChunkLength(
            counts("Not enough chunk embeddings for streaming update: ", needChunk, chunk.size()));
    }
    auto const core = chunk.subspan(static_cast<std::size_t>(D * lc), static_cast<std::size_t>(D * K));
    // Float offsets that skip the cache, FIFO and left context rows. With C = 2, F = 3, lc = 1, K
    // = 6 and rc = 7, the confirmed rows are 6 to 11 and the tentative rows 12 to 18.
    auto const a = S * (C + F + lc);
    auto const b = S * (C + F + lc + K);
    auto const e = S * (C + F + lc + K + rc);
    // The inner test only picks the message: either the core rows are already short, or just the
    // right context rows are.
    if (static_cast<std::int64_t>(given) < e) {
        if (static_cast<std::int64_t>(given) < b) {
            throw SortformerError::insufficientPredsLength(
                counts("Not enough predictions for chunk in streaming update: ", b, given));
        }
        throw SortformerError::insufficientPredsLength(
            counts("Not enough predictions for tentative predictions in streaming update: ", e, given));
    }
    StreamingUpdateResult result { std::vector<float>(preds.begin() + a, preds.begin() + b),
        std::vector<float>(preds.begin() + b, preds.begin() + e), S };

    // Only the core is queued. The context rows are left out, and the right context's
    // probabilities are returned as tentative without entering the state.
    append(state.fifo, core);
    state.fifoLength = F + K;
    if (state.fifoPreds) {
        append(*state.fifoPreds, result.confirmed);
    } else {
        state.fifoPreds = result.confirmed;
    }

    if (state.fifoLength > config_.fifoLen) {
        // Pops at least a whole update period, so the FIFO does not spill on every chunk. With a
        // limit of 40, a period of 31 and 46 rows queued, the excess is 6 but 31 rows leave and 15
        // stay. The outer min keeps the count within the queued rows.
        auto const popOutLen
            = std::min(std::max(config_.spkcacheUpdatePeriod, state.fifoLength - config_.fifoLen), state.fifoLength);
        // Copied out first, because the erasures below would destroy rows still needed for the
        // silence profile and the cache.
        std::vector<float> const poppedEmbeddings(state.fifo.begin(), state.fifo.begin() + popOutLen * D);
        auto const popped = std::min(static_cast<std::size_t>(popOutLen * S), state.fifoPreds->size());
        std::vector<float> const poppedPreds(state.fifoPreds->begin(), state.fifoPreds->begin() + popped);
        // Runs before any compression, so the silence mean used to fill cache slots already
        // includes these rows.
        updateSilenceProfile(state, poppedEmbeddings, poppedPreds);
        dropFront(state.fifo, poppedEmbeddings.size());
        dropFront(*state.fifoPreds, poppedPreds.size());
        state.fifoLength -= popOutLen;
        append(state.spkcache, poppedEmbeddings);
        state.spkcacheLength += popOutLen;
        if (state.spkcachePreds) {
            append(*state.spkcachePreds, poppedPreds);
        }
        if (state.spkcacheLength > config_.spkcacheLen) {
            // Cache probabilities are first needed at the first overflow. From then on they are
            // stored and extended, not replaced by later runs. `C` is the cache length before this
            // spill, so its rows plus the popped ones match the new length.
            if (!state.spkcachePreds) {
                // The cache rows' probabilities from this very run, then the rows just moved in.
                std::vector<float> cachePreds(preds.begin(), preds.begin() + S * C);
                append(cachePreds, poppedPreds);
                state.spkcachePreds = std::move(cachePreds);
            }
            compressSpeakerCache(state);
        }
    }
    return result;
}

void SortformerStateUpdater::updateSilenceProfile(
    SortformerStreamingState& state, std::span<float const> embeddings, std::span<float const> probabilities) const
{
    auto const rows = static_cast<std::int64_t>(embeddings.size()) / D;
    for (std::int64_t i = 0; i < rows; ++i) {
        float sum = 0.0F;
        for (std::int64_t s = 0; s < S; ++s) {
            // Probabilities that are absent count as 0, so such a row tends towards silence.
            auto const index = static_cast<std::size_t>(i * S + s);
            if (index < probabilities.size()) {
                sum += probabilities[index];
            }
        }
        // Written as a negated comparison so that a NaN sum also skips the row and cannot spoil
        // the mean.
        if (!(config_.silenceThreshold > sum)) {
            continue;
        }
        // Running mean without stored history: with 3 frames averaging 2.0, a new value of 6.0
        // gives (2.0 * 3 + 6.0) / 4 = 3.0. The count is read again for each row because the
        // previous one may have raised it.
        auto const n = static_cast<float>(state.silenceFrameCount);
        auto const width = std::min<std::size_t>(static_cast<std::size_t>(D), state.meanSilenceEmbedding.size());
        for (std::size_t d = 0; d < width; ++d) {
            auto& mean = state.meanSilenceEmbedding[d];
            mean = (mean * n + embeddings[static_cast<std::size_t>(i * D) + d]) / (n + 1.0F);
        }
        state.silenceFrameCount += 1;
    }
}

// Maps any finite value into 0 to 1, with 0 becoming 0.5, and keeps the order and length of the
// list.
std::vector<float> SortformerStateUpdater::applySigmoid(std::span<float const> values)
{
    std::vector<float> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(), [](float x) { return 1.0F / (1.0F + std::exp(-x)); });
    return result;
}

// Scores how clearly one speaker talks alone. After both loops a score is log p of that speaker
// plus log(1 - p) of each other speaker plus ln 2. With a small threshold, 0.9 against silence
// gives about 0.59; a second speaker at 0.9 lowers it to about -1.71. A lone speaker at 0.5 scores
// 0, which makes zero the dividing line used later.
std::vector<float> SortformerStateUpdater::predictionScores(std::span<float const> preds) const
{
    auto const thr = config_.predScoreThreshold;
    auto const rows = static_cast<std::int64_t>(preds.size()) / S;
    std::vector<float> scores(preds.size());
    std::vector<float> lq(preds.size());
    for (std::size_t i = 0; i < preds.size(); ++i) {
        auto const p = preds[i];
        // The lower bound keeps the logarithm finite for p = 0; the cap of 1 - thr on the next
        // line does the same for p = 1.
        auto const lp = std::log(std::clamp(p, thr, std::numeric_limits<float>::max()));
        lq[i] = std::log1p(-std::min(std::max(p, 0.0F), 1.0F - thr));
        scores[i] = (lp - lq[i]) + ln2;
    }
    // The row sum includes the speaker's own log(1 - p), which cancels the one subtracted above
    // and leaves only the others'.
    for (std::int64_t f = 0; f < rows; ++f) {
        float rowSum = 0.0F;
        for (std::int64_t s = 0; s < S; ++s) {
            rowSum += lq[static_cast<std::size_t>(f * S + s)];
        }
        for (std::int64_t s = 0; s < S; ++s) {
            scores[static_cast<std::size_t>(f * S + s)] += rowSum;
        }
    }
    return scores;
}

void SortformerStateUpdater::disableLowScores(
    std::span<float const> preds, std::vector<float>& scores, std::int64_t minPos) const
{
    auto const rows = static_cast<std::int64_t>(preds.size()) / S;
    for (std::int64_t s = 0; s < S; ++s) {
        // Counted in a pass of its own, before the scores of this speaker are overwritten.
        std::int64_t positive = 0;
        for (std::int64_t f = 0; f < rows; ++f) {
            auto const i = static_cast<std::size_t>(f * S + s);
            positive += preds[i] > 0.5F && scores[i] > 0.0F ? 1 : 0;
        }
        for (std::int64_t f = 0; f < rows; ++f) {
            auto const i = static_cast<std::size_t>(f * S + s);
            // Frames without speech are always ruled out. Overlapped speech, with a score of 0 or
            // less, goes only if the speaker has enough clear frames: with minPos = 3, five clear
            // frames drop it, while two keep it.
            if (!(preds[i] > 0.5F) || (scores[i] <= 0.0F && positive >= minPos)) {
                scores[i] = minusInfinity;
            }
        }
    }
}

void SortformerStateUpdater::boostTopScores(
    std::vector<float>& scores, std::int64_t rows, std::int64_t k, float amount) const
{
    for (std::int64_t s = 0; s < S; ++s) {
        // Chosen per speaker, so someone who spoke little gets boosts too and can hold cache slots
        // against a dominant voice. Ruled-out frames are not offered, so fewer than k may be
        // boosted.
        BoundedBest best(static_cast<std::size_t>(k));
        for (std::int64_t f = 0; f < rows; ++f) {
            auto const score = scores[static_cast<std::size_t>(f * S + s)];
            if (score != minusInfinity) {
                best.offer(score, f);
            }
        }
        // Applied once the selection is complete, so a boost cannot influence which other frames
        // are picked.
        for (auto const& [score, f] : best.entries) {
            scores[static_cast<std::size_t>(f * S + s)] += amount;
        }
    }
}

std::vector<std::int64_t> SortformerStateUpdater::selectCacheFrames(
    std::vector<float> const& scores, std::int64_t rows) const
{
    auto const L = config_.spkcacheLen;
    // `rows` includes the silence rows added at the end; indexes from N upward are those and have
    // no stored embedding.
    auto const N = rows - config_.spkcacheSilFramesPerSpk;
    BoundedBest best(static_cast<std::size_t>(L));
    for (std::int64_t s = 0; s < S; ++s) {
        for (std::int64_t f = 0; f < rows; ++f) {
            // Encodes speaker and frame in one number. With 10 rows, speaker 2 and frame 3 give
            // 23, and 23 % 10 returns the frame. One frame may win for several speakers and then
            // fills several slots.
            best.offer(scores[static_cast<std::size_t>(f * S + s)], s * rows + f);
        }
    }
    std::vector<std::int64_t> positions;
    positions.reserve(static_cast<std::size_t>(L));
    for (auto const& [score, position] : best.entries) {
        // maxIndex must exceed every real position, so that unusable slots sort to the end.
        positions.push_back(score == minusInfinity ? SortformerConfig::maxIndex : position);
    }
    positions.resize(static_cast<std::size_t>(L), SortformerConfig::maxIndex);
    // Goes from score order to speaker order, and to time order within a speaker. Each speaker's
    // silence rows have the highest frame numbers, so they close that speaker's block.
    std::sort(positions.begin(), positions.end());
    std::vector<std::int64_t> frames;
    frames.reserve(positions.size());
    for (auto const position : positions) {
        auto const frame = position == SortformerConfig::maxIndex ? -1 : position % rows;
        frames.push_back(frame >= N ? -1 : frame);
    }
    return frames;
}

void SortformerStateUpdater::compressSpeakerCache(SortformerStreamingState& state) const
{
    if (!state.spkcachePreds) {
        return;
    }
    auto const L = config_.spkcacheLen;
    auto const Z = config_.spkcacheSilFramesPerSpk;
    auto const N = state.spkcacheLength;
    // Speech slots for each speaker: 100 cache rows, 4 speakers and 3 silence rows give 25 - 3 =
    // 22. The casts below round down, so a rate of 0.75 makes 16 of them.
    auto const perSpk = static_cast<float>(L / S - Z);
    auto const strongCount = static_cast<std::int64_t>(perSpk * config_.strongBoostRate);
    auto const weakCount = static_cast<std::int64_t>(perSpk * config_.weakBoostRate);
    auto const minPos = static_cast<std::int64_t>(perSpk * config_.minPosScoresRate);
    auto const& preds = *state.spkcachePreds;

    auto scores = predictionScores(preds);
    disableLowScores(preds, scores, minPos);
    // Rows from L on are the newest, since spilled rows join at the tail. The bonus precedes the
    // boosts, so it also affects which frames those pick.
    for (auto i = static_cast<std::size_t>(L * S); i < scores.size(); ++i) {
        scores[i] += config_.scoresBoostLatest;
    }
    if (strongCount >= 1) {
        boostTopScores(scores, N, std::min(strongCount, N), 2.0F * ln2);
    }
    // Ranks the scores already raised by the strong boost, so a frame can receive both, 3 * ln 2
    // in all.
    if (weakCount >= 1) {
        boostTopScores(scores, N, std::min(weakCount, N), ln2);
    }
    // Adds Z rows of plus infinity, which beat any finite score and reserve Z silence slots per
    // speaker. They come after the boosts, which work on the N real rows only.
    scores.resize(static_cast<std::size_t>((N + Z) * S), std::numeric_limits<float>::infinity());
    auto const frames = selectCacheFrames(scores, N + Z);

    std::vector<float> embeddings(static_cast<std::size_t>(L * D), 0.0F);
    std::vector<float> probabilities(static_cast<std::size_t>(L * S), 0.0F);
    for (std::size_t j = 0; j < frames.size(); ++j) {
        auto const target = embeddings.begin() + static_cast<std::ptrdiff_t>(j * D);
        // A silence slot takes the mean silence embedding and keeps the zero probabilities set
        // above.
        if (frames[j] < 0) {
            std::copy_n(state.meanSilenceEmbedding.begin(),
                std::min<std::size_t>(static_cast<std::size_t>(D), state.meanSilenceEmbedding.size()), target);
            continue;
        }
        auto const frame = static_cast<std::size_t>(frames[j]);
        std::copy_n(state.spkcache.begin() + static_cast<std::ptrdiff_t>(frame * D), D, target);
        std::copy_n(preds.begin() + static_cast<std::ptrdiff_t>(frame * S), S,
            probabilities.begin() + static_cast<std::ptrdiff_t>(j * S));
    }
    // The old cache is replaced only now, because the loop reads its embeddings and, through
    // `preds`, its probabilities. All three fields change together so that lengths and rows still
    // agree.
    state.spkcache = std::move(embeddings);
    state.spkcacheLength = L;
    state.spkcachePreds = std::move(probabilities);
}

} // namespace velquor
