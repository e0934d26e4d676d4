#include <gtest/gtest.h>

#include "engine/asr/ChunkProcessor.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"

#include <cmath>
#include <random>

namespace velquor {
namespace {

using Decision = ChunkProcessor::ChunkStartDecision;

ChunkProcessor processorOver(std::vector<float> samples)
{
    auto const total = static_cast<std::int64_t>(samples.size());
    return ChunkProcessor(std::make_shared<ArrayAudioSampleSource const>(std::move(samples)), total,
        AppLogger("ChunkProcessor"), 2.0, 1280, 0);
}

TEST(ChunkPlanning, GeometryWithAndWithoutMelContext)
{
    auto const processor = processorOver({});
    auto const on = processor.chunkGeometry(true, AsrModelVersion::v3);
    EXPECT_EQ(on.melContextSamples, 1280);
    EXPECT_EQ(on.chunkSamples, 238080);
    EXPECT_EQ(on.strideSamples, 206080);
    auto const off = processor.chunkGeometry(false, AsrModelVersion::v3);
    EXPECT_EQ(off.melContextSamples, 0);
    EXPECT_EQ(off.chunkSamples, 239360);
    EXPECT_EQ(off.strideSamples, 207360);
}

struct WindowsCase {
    char const* name;
    std::int64_t total;
    std::vector<Decision> plan;
    // (first sample read, samples read, is last) of each chunk the scheduler makes
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> windows;
};

class ChunkWindows : public testing::TestWithParam<WindowsCase> { };

TEST_P(ChunkWindows, UniformPlanAndTheSamplesEachChunkReads)
{
    auto const& row = GetParam();
    auto const processor = processorOver(std::vector<float>(static_cast<std::size_t>(row.total)));
    auto const geometry = processor.chunkGeometry(true, AsrModelVersion::v3);
    auto const plan = processor.uniformChunkStarts(geometry.strideSamples);
    EXPECT_EQ(plan, row.plan);

    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> windows;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        auto const window = processor.chunkWindow(static_cast<std::int64_t>(k), plan[k], geometry);
        ASSERT_TRUE(window.has_value());
        windows.emplace_back(window->readStart, window->readCount, window->isLast);
        if (window->isLast) {
            break;
        }
    }
    EXPECT_EQ(windows, row.windows);
}

INSTANTIATE_TEST_SUITE_P(ChunkProcessor, ChunkWindows,
    testing::Values(WindowsCase { "ShorterThanStride", 100000, { { 0, false } }, { { 0, 100000, true } } },
        WindowsCase { "ShorterThanChunk", 220000, { { 0, false }, { 206080, false } }, { { 0, 220000, true } } },
        WindowsCase { "OneSamplePastOneWindow", 240001, { { 0, false }, { 206080, false } },
            { { 0, 238080, false }, { 204800, 35201, true } } },
        // 618240 is planned but never read: the chunk before it already reaches the end.
        WindowsCase { "FortySeconds", 640000, { { 0, false }, { 206080, false }, { 412160, false }, { 618240, false } },
            { { 0, 238080, false }, { 204800, 239360, false }, { 410880, 229120, true } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChunkPlanning, DigitalSilenceTakesTheEarliestCandidateAfterThePreviousStart)
{
    auto const processor = processorOver(std::vector<float>(640000, 0.0F));
    auto const plan = processor.quietChunkStarts(239360, 207360, false);
    // Nominal frame 162: the wide search starts at frame 112.
    EXPECT_EQ(plan,
        (std::vector<Decision> { { 0, false }, { 112 * 1280, false }, { 274 * 1280, false }, { 436 * 1280, false } }));
}

TEST(ChunkPlanning, QuietStartsAdvanceAndKeepChunksSharingAudio)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0F, 0.2F);
    std::vector<float> samples(1600000);
    for (auto& sample : samples) {
        sample = noise(random);
    }
    // Quiet gaps at places a boundary search can reach, one of them right after a chunk start.
    for (std::int64_t gap : { 180000, 230000, 400000, 650000, 1000000 }) {
        std::fill_n(samples.begin() + gap, 6000, 0.0F);
    }
    auto const processor = processorOver(samples);
    for (bool const warmup : { false, true }) {
        auto const plan = processor.quietChunkStarts(239360, 207360, warmup);
        ASSERT_GT(plan.size(), 5U);
        for (std::size_t k = 1; k < plan.size(); ++k) {
            EXPECT_GT(plan[k].start, plan[k - 1].start) << k;
            EXPECT_LE(plan[k].start, plan[k - 1].start + 239360 - 7680) << k;
            EXPECT_EQ(plan[k].start % 1280, 0) << k;
        }
    }
}

struct QuietGapCase {
    char const* name;
    std::int64_t gapStart; // 6000 silent samples from here, noise elsewhere
    std::int64_t start; // the boundary after chunk 0
};

class ChunkQuietGap : public testing::TestWithParam<QuietGapCase> { };

// The first candidate whose whole window lies in the gap is the quietest: the boundary lands there wherever the gap
// falls among the candidates measured together.
TEST_P(ChunkQuietGap, BoundaryTakesTheFirstWindowInsideTheGap)
{
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0F, 0.2F);
    std::vector<float> samples(400000);
    for (auto& sample : samples) {
        sample = noise(random);
    }
    std::fill_n(samples.begin() + GetParam().gapStart, 6000, 0.0F);
    auto const plan = processorOver(samples).quietChunkStarts(239360, 207360, false);
    ASSERT_GE(plan.size(), 2U);
    EXPECT_EQ(plan[1], (Decision { GetParam().start, false }));
}

// The wide search around frame 162 measures frames 112 to 181 (the last that keeps 7680 samples shared with chunk 0),
// eight at a time from 112 and the last six together.
INSTANTIATE_TEST_SUITE_P(ChunkProcessor, ChunkQuietGap,
    testing::Values(QuietGapCase { "FirstFrameOfTheSearch", 110 * 1280 + 300, 112 * 1280 },
        QuietGapCase { "FirstOfAGroup", 118 * 1280 + 300, 120 * 1280 },
        QuietGapCase { "SecondOfAGroup", 119 * 1280 + 300, 121 * 1280 },
        QuietGapCase { "LastOfAGroup", 125 * 1280 + 300, 127 * 1280 },
        QuietGapCase { "MiddleOfAGroup", 146 * 1280 + 1000, 148 * 1280 },
        QuietGapCase { "LastFrameOfTheSearch", 179 * 1280 + 300, 181 * 1280 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChunkPlanning, SpeechOnsetAndWindowEnergy)
{
    std::vector<float> samples(20000, 0.0F);
    std::fill(samples.begin() + 3000, samples.begin() + 3320, 0.5F);
    auto const processor = processorOver(samples);
    EXPECT_TRUE(processor.speechFollows(0)); // loud within 3200 samples
    EXPECT_FALSE(processor.speechFollows(6000));
    EXPECT_TRUE(processor.speechFollows(19900)); // reaches the end
    EXPECT_FLOAT_EQ(processor.meanSquareEnergy(3160, 160), 0.25F);
    EXPECT_FLOAT_EQ(processor.meanSquareEnergy(0, 1280), 0.0F);
}

} // namespace
} // namespace velquor
