/*
 * Checks that the chunk sizes map one to one to raw milliseconds, repositories and folders, and
 * that the mel extractor turns a chunk into features of the right shape and values. The expected
 * features come from a separately built AudioMelSpectrogram, not from stored numbers. The last
 * test covers copies of an extractor, which hold the same spectrogram object.
 */
#include "engine/asr/streaming/NemotronChunkSize.hpp"
#include "engine/asr/streaming/NemotronMelExtractor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velquor::nemotron_chunk_size_test {
namespace {

TEST(NemotronChunkSize, RawValuesRepositoriesAndFoldersFollowTheCaseOrder)
{
    EXPECT_EQ(std::vector<NemotronChunkSize>(allNemotronChunkSizes().begin(), allNemotronChunkSizes().end()),
        (std::vector { NemotronChunkSize::ms2240, NemotronChunkSize::ms1120, NemotronChunkSize::ms560 }));
    struct Row {
        NemotronChunkSize size;
        int raw;
        Repo repo;
        char const* subdirectory;
    };
    Row const rows[] = {
        { NemotronChunkSize::ms2240, 2240, Repo::nemotronStreaming2240, "nemotron_coreml_2240ms" },
        { NemotronChunkSize::ms1120, 1120, Repo::nemotronStreaming1120, "nemotron_coreml_1120ms" },
        { NemotronChunkSize::ms560, 560, Repo::nemotronStreaming560, "nemotron_coreml_560ms" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.size), row.raw);
        EXPECT_EQ(nemotronChunkSizeFromRaw(row.raw), row.size);
        EXPECT_EQ(repo(row.size), row.repo);
        EXPECT_EQ(subdirectory(row.size), row.subdirectory);
        // The hub's folder of the repository is the same sub-folder.
        EXPECT_EQ(subPath(row.repo), std::optional<std::string_view>(row.subdirectory));
    }
    // A near miss gives no size instead of the closest one: 2241 is one above a valid value, and
    // -560 is a valid one with its sign turned.
    for (int const other : { 1000, 0, -560, 2241 }) {
        EXPECT_EQ(nemotronChunkSizeFromRaw(other), std::nullopt) << other;
    }
}

TEST(NemotronMelExtractor, AChunkBecomesBandMajorFeaturesOfOneFrameMoreThanItsHops)
{
    NemotronMelExtractor const extractor { NemotronMelExtractor::spectrogram(128), 128, 160 };
    // With a hop of 160, 17920 samples are 112 hops and give 113 frames; 35840 are 224 hops and
    // give 225.
    for (auto const& [samples, frames] : { std::pair { 17920, 113 }, std::pair { 35840, 225 } }) {
        SCOPED_TRACE(samples);
        std::vector<float> chunk(static_cast<std::size_t>(samples));
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            // The phase has a term in the square of i, so the tone rises through the chunk and its
            // frames differ from one another.
            chunk[i] = 0.2F * static_cast<float>(std::sin(0.05 * static_cast<double>(i) * (1.0 + i / 9000.0)));
        }
        auto const features = extractor.extract(chunk);
        EXPECT_EQ(features->shape(), (std::vector<std::int64_t> { 1, 128, frames }));
        // The same features as the band-major front end, pre-emphasis restarted from 0.
        AudioMelSpectrogram reference(
            16000, 128, 512, 160, 400, 0.97F, 1, 0x1p-24F, AudioMelSpectrogram::LogFloorMode::additive, false);
        auto const expected = reference.computeFlat(chunk, 0.0F);
        // A mismatch has to stop the test, because frames is the row stride that indexes
        // expected.mel below: band 5, frame 1 of 113 is element 5 * 113 + 1 = 566.
        ASSERT_EQ(expected.numFrames, frames);
        for (std::int64_t m : { 0, 5, 127 }) {
            for (std::int64_t t : { std::int64_t { 0 }, std::int64_t { 1 }, std::int64_t { frames - 1 } }) {
                EXPECT_FLOAT_EQ(features->value(std::vector<std::int64_t> { 0, m, t }),
                    expected.mel[static_cast<std::size_t>(m * frames + t)])
                    << m << ", " << t;
            }
        }
    }
}

TEST(NemotronMelExtractor, CopiesShareOneSpectrogram)
{
    NemotronMelExtractor const extractor { NemotronMelExtractor::spectrogram(80), 80, 160 };
    auto const copy = extractor;
    EXPECT_EQ(copy.mel.get(), extractor.mel.get());
    // 1600 samples are 10 hops, hence 11 frames.
    EXPECT_EQ(copy.extract(std::vector<float>(1600, 0.1F))->shape(), (std::vector<std::int64_t> { 1, 80, 11 }));
    EXPECT_THROW(NemotronMelExtractor::spectrogram(0), std::invalid_argument);
}

} // namespace
} // namespace velquor::nemotron_chunk_size_test
