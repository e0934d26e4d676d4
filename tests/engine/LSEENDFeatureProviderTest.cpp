/*
 * Checks how a stream of samples becomes model inputs. Samples wait in an audio queue, whole audio
 * chunks of them turn into mean-normalised mel frames in a second queue, and emitNextChunk hands
 * out a window of those frames together with a decoder mask. The mel step runs either at once,
 * when the flag of enqueueAudio or of a drain asks for it, or later inside emitNextChunk. The
 * tests tell the two apart by cmnCount, which grows by 8 for an audio chunk.
 */
#include "engine/diarization/lseend/LSEENDFeatureProvider.hpp"
#include "LSEENDTestModels.hpp"
#include "engine/diarization/lseend/StreamingChunkQueue.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace velquor {
namespace {

using test::LSEENDTestModels;

// The designed configuration: C 4, S 2, X 3, H 160, N 512, D 2, M 8. An audio chunk is 1,280 samples.
constexpr std::int64_t firstFrameSamples = 1280 + 256 - 160;

// The default seed is fixed, so two calls give the same samples and a shorter block equals the
// start of a longer one.
std::vector<float> lseendNoise(std::size_t count, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> samples(count);
    for (auto& s : samples)
        s = normal(random);
    return samples;
}

// Reads through copyToContiguous because rows may be padded in memory, where a plain walk over the
// storage would pick up the gaps.
std::vector<float> values(lumora::coreml::MLMultiArray const& array)
{
    std::vector<float> result(static_cast<std::size_t>(array.count()));
    array.copyToContiguous(result.data());
    return result;
}

// Changes the delay alone, so the sample and frame counts of the designed configuration still
// hold.
LSEENDMetadata withDelay(std::int64_t delay)
{
    auto m = LSEENDTestModels::metadata();
    m.convDelay = delay;
    return m;
}

TEST(StreamingChunkQueue, ChunksOverlapByTheirContext)
{
    // Chunks of 2 frames with 1 frame of context on either side, 3 floats to a frame. The left
    // context is there from the start as 3 zeros, which is why a queue without data is not empty.
    StreamingChunkQueue queue(2, 1, 1, 3);
    EXPECT_EQ(queue.unreadFloats(), 3);
    EXPECT_FALSE(queue.isEmpty());
    std::vector<float> frames(27);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(i + 1);
    queue.append(frames);
    // 1 + 9 = 10 frames are held; less the 2 context frames, 8 remain, which is 4 chunks of 2.
    EXPECT_EQ(queue.readyChunks(), 4);
    auto const first = queue.popNextChunk();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 12u);
    EXPECT_EQ((*first)[0], 0.0f);
    EXPECT_EQ((*first)[3], 1.0f);
    // The three remaining chunks come as one run, so their shared context appears once: 3 x 2 core
    // frames and 2 context frames, 24 floats.
    auto const rest = queue.popAllChunks();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 3u * 6 + 6);
    EXPECT_EQ(rest->front(), 4.0f); // the last frame of the first chunk's core is the next one's left context
    EXPECT_FALSE(queue.popNextChunk());
    queue.reset();
    EXPECT_EQ(queue.unreadFloats(), 3);
    EXPECT_EQ(queue.readyChunks(), 0);
}

TEST(LSEENDFeatureProvider, ANewProviderHoldsOnlyItsLeftContexts)
{
    LSEENDFeatureProvider provider(LSEENDTestModels::metadata());
    EXPECT_EQ(provider.readyChunks(), 0);
    // Half an FFT window of audio, 512 / 2, and X = 3 mel frames of 8 bands stand in for what
    // precedes the stream.
    EXPECT_EQ(provider.audioUnreadFloats(), 256);
    EXPECT_EQ(provider.melUnreadFloats(), 3 * 8);
    // The delay in mel frames, 2 x 2, and the right context of 3 make 7 hops, plus half a window:
    // 1,376 samples.
    EXPECT_EQ(provider.flushSampleCount(), 160 * (2 * 2 + 3) + 256);
    EXPECT_EQ(provider.emitNextChunk(), nullptr);
}

TEST(LSEENDFeatureProvider, FramesComeInWholeAudioChunks)
{
    struct Row {
        char const* name;
        std::int64_t samples;
        std::int64_t frames;
    };
    // The first audio chunk needs 1,280 + 512 - 160 = 1,632 samples. The queue starts with 256, so
    // 1,376 complete it; each further chunk takes another 1,280.
    for (auto const& row : { Row { "one short", firstFrameSamples - 1, 0 }, Row { "exactly", firstFrameSamples, 8 },
             Row { "one short of two", firstFrameSamples + 1279, 8 }, Row { "two", firstFrameSamples + 1280, 16 } }) {
        LSEENDFeatureProvider provider(LSEENDTestModels::metadata());
        provider.enqueueAudio(lseendNoise(static_cast<std::size_t>(row.samples)), std::nullopt, true);
        EXPECT_EQ(provider.cmnCount(), row.frames) << row.name;
    }
}

TEST(LSEENDFeatureProvider, TheFirstInputNeedsTenRealFramesAndMatchesOneContinuousAnalysis)
{
    LSEENDFeatureProvider provider(LSEENDTestModels::metadata());
    auto const audio = lseendNoise(static_cast<std::size_t>(firstFrameSamples + 1280));
    // Without the flag the samples only wait; emitNextChunk below makes the frames itself before
    // it decides whether there are enough.
    provider.enqueueAudio(std::span(audio).first(static_cast<std::size_t>(firstFrameSamples)));
    EXPECT_EQ(provider.emitNextChunk(), nullptr); // 8 real frames of the (C - 1) S + X + 1 = 10 needed
    provider.enqueueAudio(std::span(audio).subspan(static_cast<std::size_t>(firstFrameSamples)));
    auto* input = provider.emitNextChunk();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->warmupFrames(), 2);
    EXPECT_EQ(values(*input->decoderMask()), (std::vector<float> { 0, 0, 1, 1 }));

    // Frame k is centred on sample k x 160, in base 10, less the running mean of frames 0 ... k.
    AudioMelSpectrogram reference(
        16000, 8, 512, 160, 400, 0.0f, 1, 1e-10f, AudioMelSpectrogram::LogFloorMode::clamped, true);
    auto const mel = reference.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center);
    std::vector<double> mean(8, 0.0);
    auto const features = values(*input->melFeatures());
    // 3 frames of left context and the 10 real ones fill the window of 13.
    ASSERT_EQ(features.size(), 13u * 8);
    for (std::size_t m = 0; m < 3 * 8; ++m)
        EXPECT_EQ(features[m], 0.0f);
    for (std::size_t frame = 0; frame < 10; ++frame) {
        for (std::size_t m = 0; m < 8; ++m) {
            auto const x = static_cast<double>(mel.mel[frame * 8 + m]) * 0.4342945;
            // The mean takes in the current frame before it is subtracted, so frame 0 comes out as
            // zero in every band.
            mean[m] += (x - mean[m]) / static_cast<double>(frame + 1);
            EXPECT_NEAR(features[(frame + 3) * 8 + m], x - mean[m], 1e-4) << frame << " " << m;
        }
    }
}

TEST(LSEENDFeatureProvider, RatesAndEmptyBlocks)
{
    LSEENDFeatureProvider provider(LSEENDTestModels::metadata());
    provider.enqueueAudio(lseendNoise(static_cast<std::size_t>(firstFrameSamples)), 16000.0);
    EXPECT_EQ(provider.conversions(), 0);
    EXPECT_EQ(provider.cmnCount(), 0);
    // An empty block needs no conversion whatever its rate, but its flag still works off the
    // samples already queued.
    provider.enqueueAudio(std::vector<float> {}, 44100.0, true);
    EXPECT_EQ(provider.conversions(), 0);
    EXPECT_EQ(provider.cmnCount(), 8);
    auto const before = provider.audioUnreadFloats();
    provider.enqueueAudio(lseendNoise(4410), 44100.0);
    EXPECT_EQ(provider.conversions(), 1);
    // 4,410 samples at 44,100 Hz last 0.1 s, which is 1,600 at 16,000 Hz. The resampler may be off
    // by a sample or two at the edges.
    EXPECT_NEAR(static_cast<double>(provider.audioUnreadFloats() - before), 1600.0, 2.0);
}

TEST(LSEENDFeatureProvider, ADrainOnNothingAddsWholeChunksOfSilence)
{
    LSEENDFeatureProvider provider(LSEENDTestModels::metadata());
    provider.drainRightContextWithSilence(false);
    // 256 + 1,376 + 1,280 samples: two whole audio chunks with both contexts.
    EXPECT_EQ(provider.audioUnreadFloats(), 256 + 1376 + 1280);
    EXPECT_EQ(provider.cmnCount(), 0);
    // The second adds 2,656 more, rounded up to whole chunks: five in all, their context left.
    provider.drainRightContextWithSilence(true);
    EXPECT_EQ(provider.cmnCount(), 40);
    // What stays is 512 - 160 = 352 samples, the overlap that the next window needs.
    EXPECT_EQ(provider.audioUnreadFloats(), 256 + 256 - 160);

    LSEENDFeatureProvider flushed(LSEENDTestModels::metadata());
    flushed.drainRightContextWithSilence(true);
    EXPECT_EQ(flushed.cmnCount(), 16);
}

TEST(LSEENDFeatureProvider, TheMaskWindowFollowsTheDelay)
{
    struct Row {
        char const* name;
        std::int64_t delay;
        std::vector<std::vector<float>> masks;
        std::vector<std::int64_t> warmups;
    };
    // Chunk i, counted from 0, has D - 4i leading zeros, held between 0 and 4. For D = 6 that
    // gives 4, 2 and 0.
    std::vector<Row> const rows {
        { "no delay", 0, { { 1, 1, 1, 1 }, { 1, 1, 1, 1 } }, { 0, 0 } },
        { "under a chunk", 2, { { 0, 0, 1, 1 }, { 1, 1, 1, 1 } }, { 2, 0 } },
        { "over a chunk", 6, { { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, { 1, 1, 1, 1 } }, { 4, 2, 0 } },
    };
    for (auto const& row : rows) {
        LSEENDFeatureProvider provider(withDelay(row.delay));
        provider.enqueueAudio(lseendNoise(16000));
        for (std::size_t i = 0; i < row.masks.size(); ++i) {
            auto* input = provider.emitNextChunk();
            ASSERT_NE(input, nullptr) << row.name;
            EXPECT_EQ(values(*input->decoderMask()), row.masks[i]) << row.name << " chunk " << i;
            EXPECT_EQ(input->warmupFrames(), row.warmups[i]) << row.name << " chunk " << i;
        }
        // A reset must also rewind the mask window, or the second stream would start without its
        // warm-up.
        provider.reset();
        EXPECT_EQ(provider.cmnCount(), 0);
        EXPECT_EQ(provider.audioUnreadFloats(), 256);
        provider.enqueueAudio(lseendNoise(16000));
        EXPECT_EQ(provider.emitNextChunk()->warmupFrames(), row.warmups[0]) << row.name << " after reset";
    }
}

TEST(LSEENDFeatureProvider, RollbackRestoresTheQueuesAndTheStateUnlessKept)
{
    LSEENDFeatureProvider provider(LSEENDTestModels::metadata());
    provider.enqueueAudio(lseendNoise(3000), std::nullopt, true);
    auto const audio = provider.audioUnreadFloats();
    auto const frames = provider.cmnCount();
    auto snapshot = provider.takeSnapshot();
    // Looks the tensor up on each call, since a rollback that restores the state puts another
    // tensor in its place.
    auto const scale = [&] { return provider.input().state().encRetScale->value(0); };

    provider.enqueueAudio(lseendNoise(6000), std::nullopt, true);
    ASSERT_NE(provider.emitNextChunk(), nullptr);
    provider.input().state().encRetScale->setValue(0, 5); // as a prediction would
    // With true, the queues, the frame count and the mask window go back, while the model state
    // keeps the 5 written above.
    provider.rollback(snapshot, true);
    EXPECT_EQ(provider.audioUnreadFloats(), audio);
    EXPECT_EQ(provider.cmnCount(), frames);
    EXPECT_EQ(scale(), 5.0);
    EXPECT_EQ(provider.emitNextChunk()->warmupFrames(), 2); // the mask window went back too

    provider.rollback(snapshot, false);
    EXPECT_EQ(scale(), 0.0);
    // The snapshot's own tensors become the live ones, so the output backings have to point at
    // them too.
    EXPECT_EQ(provider.input().predictionOptions().outputBackings.at("enc_scale_new"), snapshot.state.encRetScale);
    provider.input().state().encRetScale->setValue(0, 7);
    // The snapshot's tensors were taken over: a second rollback to it brings no earlier state back.
    provider.rollback(snapshot, false);
    EXPECT_EQ(scale(), 7.0);
}

} // namespace
} // namespace velquor
