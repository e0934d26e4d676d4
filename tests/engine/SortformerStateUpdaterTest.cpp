/*
 * Checks how streaming state moves between updates: new core rows enter a FIFO, its oldest rows
 * spill into the speaker cache, and an overfull cache is compressed to its fixed length.
 * Probabilities for one run are laid out as cache rows, then FIFO rows, then chunk rows. Embedding
 * rows carry a mark in all their values, so a test can read back which rows were kept and in what
 * order. The early tests drive whole updates, and the later ones build an overfull cache and
 * compress it directly.
 */
#include "engine/diarization/sortformer/SortformerStateUpdater.hpp"

#include "engine/HubFixture.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {
namespace {

using ModelNames::Sortformer::ModelPrecision;
using test::thrownBy;

// Probabilities are stored row after row, so speaker s of frame f is at f * S + s.
constexpr std::int64_t S = SortformerConfig::numSpeakers;
// One embedding row is D values long; the length errors below count in values, where 8 rows make
// 4096.
constexpr std::int64_t D = SortformerConfig::preEncoderDims;

// Embedding rows whose every value is the row's mark.
std::vector<float> rows(std::vector<float> const& marks)
{
    std::vector<float> values;
    for (auto const mark : marks)
        values.insert(values.end(), D, mark);
    return values;
}

// Consecutive marks stand for consecutive frames: marks(6, 1) gives 1 to 6, the core rows of a
// chunk whose left context is row 0.
std::vector<float> marks(std::int64_t count, float first)
{
    std::vector<float> values;
    for (std::int64_t i = 0; i < count; ++i)
        values.push_back(first + static_cast<float>(i));
    return values;
}

// Probability rows with speaker (row % 4) at `value` and the others at 0.
std::vector<float> oneHot(std::int64_t count, float value)
{
    std::vector<float> preds(static_cast<std::size_t>(count * S), 0.0F);
    for (std::int64_t f = 0; f < count; ++f)
        preds[static_cast<std::size_t>(f * S + f % S)] = value;
    return preds;
}

// The first vector is taken by value and extended, so the caller's own vector is left as it was.
std::vector<float> joined(std::vector<float> a, std::vector<float> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Undoes the row builder by reading the first value of each row. It expects whole rows and doesn't
// look at the other D - 1 values.
std::vector<float> column0(std::vector<float> const& embeddings)
{
    std::vector<float> firsts;
    for (std::size_t i = 0; i < embeddings.size(); i += D)
        firsts.push_back(embeddings[i]);
    return firsts;
}

// Varies only the sizes a test cares about; contexts of 1 and 7, the thresholds and the boost
// rates stay fixed. No variant is set, as the settings match no named one.
SortformerConfig sized(std::int64_t chunkLen, std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t period,
    std::int64_t silFramesPerSpk)
{
    return SortformerConfig::make(std::nullopt, ModelPrecision::fp16, chunkLen, 1, 7, fifoLen, spkcacheLen, period,
        0.2F, silFramesPerSpk, 0.25F, 0.05F, 0.75F, 1.5F, 0.5F, false);
}

// Context rows are never stored: of 14 rows only the 6 in the middle enter the FIFO, and the right
// context is reported as tentative.
TEST(SortformerStateUpdater, FirstUpdateFillsTheFifoWithTheCoreAndSplitsItsRows)
{
    auto const config = SortformerConfig::defaults();
    SortformerStateUpdater const updater(config);
    SortformerStreamingState state(config);
    // One left context row, 6 core rows and 7 right context rows. Cache and FIFO are empty, so the
    // chunk starts at row 0 of the probabilities.
    auto const preds = oneHot(1 + 6 + 7, 0.9F);
    auto const result = updater.streamingUpdate(state, rows(marks(14, 0.0F)), preds, 1, 7);
    // Rows 1 to 6 are confirmed and rows 7 to 13 are tentative; row 0, the left context, is in
    // neither.
    EXPECT_EQ(result.confirmed, std::vector<float>(preds.begin() + S, preds.begin() + 7 * S));
    EXPECT_EQ(result.tentative, std::vector<float>(preds.begin() + 7 * S, preds.end()));
    EXPECT_EQ(state.fifoLength, 6);
    EXPECT_EQ(column0(state.fifo), marks(6, 1.0F));
    EXPECT_EQ(state.fifoPreds, result.confirmed);

    // A chunk of contexts only adds nothing and confirms nothing; the FIFO's probabilities come from this run.
    auto const again = oneHot(6 + 1 + 7, 0.6F);
    // Eight rows are just 1 + 7 of context, so the core is empty. The 14 probability rows are the
    // 6 in the FIFO followed by these 8.
    auto const contextsOnly = updater.streamingUpdate(state, rows(marks(8, 50.0F)), again, 1, 7);
    EXPECT_TRUE(contextsOnly.confirmed.empty());
    EXPECT_EQ(contextsOnly.tentativeFrameCount(), 7);
    EXPECT_EQ(state.fifoLength, 6);
    // The stored 0.9 values are replaced by 0.6, because the model scores the FIFO rows again in
    // each run.
    EXPECT_EQ(state.fifoPreds, std::vector<float>(again.begin(), again.begin() + 6 * S));
}

// One spill case: the FIFO's capacity, its rows before the update, the core rows added and the
// number of rows expected to leave.
struct SpillCase {
    std::string name;
    std::int64_t fifoLen;
    std::int64_t fifoBefore;
    std::int64_t coreRows;
    std::int64_t popped;
};

class SortformerStateUpdaterSpill : public testing::TestWithParam<SpillCase> { };

TEST_P(SortformerStateUpdaterSpill, MovesTheOldestRowsToTheCache)
{
    auto const& row = GetParam();
    auto const config = sized(6, row.fifoLen, 188, 31, 3);
    SortformerStateUpdater const updater(config);
    SortformerStreamingState state(config);
    // Old rows are marked from 100 and new core rows from 1, so the order in which they leave can
    // be read from the marks.
    state.fifo = rows(marks(row.fifoBefore, 100.0F));
    state.fifoLength = row.fifoBefore;
    state.fifoPreds = oneHot(row.fifoBefore, 0.9F);
    auto const T = 1 + row.coreRows + 7;
    // The cache is empty, so the probabilities cover just the FIFO rows and the whole chunk,
    // contexts included.
    updater.streamingUpdate(state, rows(marks(T, 0.0F)), oneHot(row.fifoBefore + T, 0.9F), 1, 7);
    EXPECT_EQ(state.spkcacheLength, row.popped);
    EXPECT_EQ(state.fifoLength, row.fifoBefore + row.coreRows - row.popped);
    auto const all = joined(marks(row.fifoBefore, 100.0F), marks(row.coreRows, 1.0F));
    // Rows leave from the front, oldest first, and keep their order in the cache; the rest stay in
    // the FIFO in order.
    EXPECT_EQ(column0(state.spkcache), std::vector<float>(all.begin(), all.begin() + row.popped));
    EXPECT_EQ(column0(state.fifo), std::vector<float>(all.begin() + row.popped, all.end()));
    // Probabilities must be dropped together with their rows, or later rows would be paired with
    // the wrong speakers.
    EXPECT_EQ(state.fifoPreds->size(), std::size_t(state.fifoLength * S));
    // At most 40 rows reach a cache of 188, so it isn't compressed and has no stored probabilities
    // yet.
    EXPECT_FALSE(state.spkcachePreds.has_value());
}

// Nothing leaves while the total fits: 34 + 6 = 40. At 41 a whole period of 31 goes, not just one
// row. With 80 rows the excess of 40 is larger than the period and wins. In the last case the
// period would ask for 31, but only 3 rows exist.
INSTANTIATE_TEST_SUITE_P(SortformerStateUpdater, SortformerStateUpdaterSpill,
    testing::Values(SpillCase { "fullFifoDoesNotSpill", 40, 34, 6, 0 },
        SpillCase { "oneOverSpillsAWholePeriod", 40, 35, 6, 31 },
        SpillCase { "excessOverThePeriodSpillsTheExcess", 40, 0, 80, 40 },
        SpillCase { "neverMoreThanTheFifoHolds", 0, 0, 3, 3 }),
    [](auto const& info) { return info.param.name; });

// The silence mean is fed by rows as they leave the FIFO, and only if their probabilities add up
// to less than the threshold.
TEST(SortformerStateUpdater, OnlyRowsBelowTheSilenceThresholdJoinTheSilenceMean)
{
    // FIFO of 1 with a period of 1: each update spills its single oldest row.
    auto const config = sized(1, 0, 188, 1, 3);
    SortformerStateUpdater const updater(config);
    struct Row {
        std::string name;
        float sum;
        std::int64_t count;
        float mean;
    };
    // The limit itself is excluded: a sum of 0.2 adds nothing, while 0.1 counts one row, whose
    // value of 5 then is the mean.
    for (auto const& row : { Row { "atThreshold", 0.2F, 0, 0.0F }, Row { "belowThreshold", 0.1F, 1, 5.0F } }) {
        SortformerStreamingState state(config);
        // Nine rows are 1 of left context, 1 core row and 7 of right context.
        std::vector<float> preds(9 * S, 0.0F);
        // Speaker 0 of row 1. The other speakers are at 0, so this value is the row's whole sum.
        preds[S] = row.sum; // the core row
        updater.streamingUpdate(state, rows(std::vector<float>(9, 5.0F)), preds, 1, 7);
        EXPECT_EQ(state.silenceFrameCount, row.count) << row.name;
        // Checking the last element shows that the mean covers the full width of the embedding.
        EXPECT_EQ(state.meanSilenceEmbedding[D - 1], row.mean) << row.name;
    }
}

// Each shortage has its own message, giving the count needed and the count received, in values
// rather than rows.
TEST(SortformerStateUpdater, MissingCountsAreNamed)
{
    auto const config = SortformerConfig::defaults();
    SortformerStateUpdater const updater(config);
    struct Row {
        std::string name;
        std::int64_t fifoRows;
        std::int64_t chunkRows;
        std::size_t predsCount;
        SortformerError::Kind kind;
        std::string text;
    };
    // With contexts of 1 and 7, the FIFO needs 10 * 4 = 40 values, the chunk up to the end of its
    // core 7 * 4 = 28, and the whole chunk 14 * 4 = 56. The second case is short for the tentative
    // rows too, but the chunk is named, so it is checked first. In the last, 8 context rows need
    // 4096 embedding values and 5 rows have 2560.
    for (auto const& row :
        { Row { "fifo", 10, 14, 30, SortformerError::Kind::insufficientPredsLength,
              "Insufficient preds length: Not enough predictions for FIFO in streaming update: 40 > 30" },
            Row { "chunk", 0, 14, 20, SortformerError::Kind::insufficientPredsLength,
                "Insufficient preds length: Not enough predictions for chunk in streaming update: 28 > 20" },
            Row { "tentative", 0, 14, 40, SortformerError::Kind::insufficientPredsLength,
                "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: "
                "56 > 40" },
            Row { "fewerRowsThanContexts", 0, 5, 100, SortformerError::Kind::insufficientChunkLength,
                "Insufficient chunk length: Not enough chunk embeddings for streaming update: 4096 > 2560" } }) {
        SortformerStreamingState state(config);
        state.fifo = rows(std::vector<float>(static_cast<std::size_t>(row.fifoRows), 1.0F));
        state.fifoLength = row.fifoRows;
        auto const error = thrownBy<SortformerError>([&] {
            updater.streamingUpdate(
                state, rows(marks(row.chunkRows, 0.0F)), std::vector<float>(row.predsCount, 0.5F), 1, 7);
        });
        EXPECT_EQ(error.kind(), row.kind) << row.name;
        EXPECT_EQ(std::string(error.what()), row.text) << row.name;
        // A refused update must not have added or removed FIFO rows.
        EXPECT_EQ(state.fifoLength, row.fifoRows) << row.name;
    }
}

// Six spills of 31 rows give 186, which fits into 188. The seventh would make 217, so the cache is
// compressed for the first time.
TEST(SortformerStateUpdater, SeventhSpillOfTheDefaultsCompressesWithThisRunsCacheProbabilities)
{
    auto const config = SortformerConfig::defaults();
    SortformerStateUpdater const updater(config);
    SortformerStreamingState state(config);
    std::int64_t spills = 0;
    for (int update = 1; spills < 7; ++update) {
        // A spill is recognised by a changed cache length. That holds for the seventh as well,
        // where compression ends at 188 after 186.
        auto const cacheBefore = state.spkcacheLength;
        // The cache rows are marked 0.95 in this run; FIFO and chunk rows 0.9.
        auto const preds = joined(oneHot(state.spkcacheLength, 0.95F), oneHot(state.fifoLength + 14, 0.9F));
        updater.streamingUpdate(state, rows(marks(14, static_cast<float>(update * 100))), preds, 1, 7);
        // Each update adds 6 rows, so the seventh reaches 42, over the limit of 40; 31 leave and
        // 11 stay.
        if (update == 7) {
            EXPECT_EQ(state.spkcacheLength, 31);
            EXPECT_EQ(state.fifoLength, 11);
        }
        if (state.spkcacheLength != cacheBefore) {
            ++spills;
            // Probabilities for the cache are first stored when it is compressed, not while it is
            // merely filling up.
            EXPECT_EQ(state.spkcachePreds.has_value(), spills == 7) << spills;
            EXPECT_EQ(state.spkcacheLength, spills == 7 ? 188 : spills * 31) << spills;
        }
    }
    auto const& cachePreds = *state.spkcachePreds;
    EXPECT_EQ(cachePreds.size(), std::size_t(188 * S));
    // Finding 0.95 shows that the rows already in the cache were scored with this run's
    // probabilities.
    EXPECT_NE(std::find(cachePreds.begin(), cachePreds.end(), 0.95F), cachePreds.end());
}

// 1 / (1 + 1) is exact in floating point, so no tolerance is needed; empty input gives empty
// output.
TEST(SortformerStateUpdater, SigmoidOfZeroIsOneHalf)
{
    EXPECT_EQ(SortformerStateUpdater::applySigmoid(std::vector<float> { 0.0F }), std::vector<float> { 0.5F });
    EXPECT_TRUE(SortformerStateUpdater::applySigmoid({}).empty());
}

// A cache of `frames` rows marked with their index, a silence mean of -1.
SortformerStreamingState overfullCache(SortformerConfig const& config, std::vector<float> preds)
{
    SortformerStreamingState state(config);
    auto const frames = static_cast<std::int64_t>(preds.size()) / S;
    state.spkcache = rows(marks(frames, 0.0F));
    state.spkcacheLength = frames;
    state.spkcachePreds = std::move(preds);
    state.meanSilenceEmbedding.assign(D, -1.0F);
    return state;
}

// A probability of exactly 0.5 doesn't count as speech, so both values leave no usable frame and
// all 188 slots are filled with the silence mean and zero probabilities.
TEST(SortformerSpeakerCacheCompression, NoSpeechLeavesOnlySilenceRows)
{
    auto const config = SortformerConfig::defaults();
    SortformerStateUpdater const updater(config);
    for (auto const value : { 0.3F, 0.5F }) {
        auto state = overfullCache(config, std::vector<float>(190 * S, value));
        updater.compressSpeakerCache(state);
        EXPECT_EQ(state.spkcacheLength, 188) << value;
        EXPECT_EQ(column0(state.spkcache), std::vector<float>(188, -1.0F)) << value;
        EXPECT_EQ(state.spkcachePreds, std::vector<float>(188 * S, 0.0F)) << value;
    }
}

// The result is grouped by speaker, and within a group frames stay in time order, whatever their
// scores.
TEST(SortformerSpeakerCacheCompression, KeepsEachSpeakersBestFramesInTimeOrderGroupedBySpeaker)
{
    // L 8 and no silence slots: a quota of 2 per speaker, a strong boost for 1 frame, a weak one for 3.
    auto const config = sized(1, 0, 8, 1, 0);
    SortformerStateUpdater const updater(config);
    auto state = overfullCache(config, oneHot(10, 0.9F));
    updater.compressSpeakerCache(state);
    // Each speaker's strongly boosted frame is kept; the 4 slots left go to the lowest positions among equal scores,
    // the lower speaker first, then the earlier frame.
    EXPECT_EQ(column0(state.spkcache), (std::vector<float> { 0, 4, 8, 1, 5, 9, 2, 3 }));
    auto const& preds = *state.spkcachePreds;
    // Probabilities travel with their rows: output row 0 is frame 0 of speaker 0.
    EXPECT_EQ(preds[0], 0.9F);
    // Output row 3 is frame 1, the first one of speaker 1.
    EXPECT_EQ(preds[3 * S + 1], 0.9F);
}

// Overlapped speech is kept for a speaker only when there is nothing clearer to represent that
// voice.
TEST(SortformerSpeakerCacheCompression, DoubtfulFramesStayOnlyForASpeakerWithoutEnoughClearOnes)
{
    auto const config = sized(1, 0, 8, 1, 0);
    SortformerStateUpdater const updater(config);
    std::vector<float> preds(10 * S, 0.0F);
    preds[0] = preds[1] = 0.9F; // row 0: both speakers 0 and 1, overlapped
    preds[S] = 0.9F; // row 1: speaker 0 alone
    auto state = overfullCache(config, preds);
    updater.compressSpeakerCache(state);
    // Speaker 0 keeps the clear row 1 and loses the overlapped row 0. Speaker 1 has only row 0,
    // which therefore stays in that group. The 6 slots left over become silence rows.
    EXPECT_EQ(column0(state.spkcache), (std::vector<float> { 1, 0, -1, -1, -1, -1, -1, -1 }));
}

TEST(SortformerSpeakerCacheCompression, DefaultQuotasKeepThreeSilenceSlotsPerSpeaker)
{
    auto const config = SortformerConfig::defaults();
    SortformerStateUpdater const updater(config);
    auto state = overfullCache(config, oneHot(220, 0.9F));
    updater.compressSpeakerCache(state);
    // Per speaker 55 clear frames: its 8 newest and 25 earliest take the strong boost, all take the weak one; of the
    // 22 left per speaker the lowest positions fill the slots, speakers 0 and 1. Each group ends with 3 silence rows.
    std::vector<float> expected;
    for (std::int64_t s = 0; s < S; ++s) {
        // Walks through the frames of one speaker: speaker s owns s, s + 4, s + 8 and so on below
        // 220.
        for (std::int64_t f = s; f < 220; f += S) {
            // Frames from 188 on are 8 per speaker, and those below 100 are 25, so 33 frames are
            // strong.
            auto const strong = f >= 188 || f < 25 * S;
            if (s < 2 || strong)
                expected.push_back(static_cast<float>(f));
        }
        // The sizes add up to the full cache: 2 * 55 for speakers 0 and 1, 2 * 33 for speakers 2
        // and 3, and 4 * 3 silence rows make 188.
        expected.insert(expected.end(), 3, -1.0F);
    }
    EXPECT_EQ(column0(state.spkcache), expected);
}

} // namespace
} // namespace velquor
