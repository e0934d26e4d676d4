/*
 * Sends recordings of designed tones through AsrManager and checks that the tokens, times, text,
 * duration and confidence are those the recording was built to give. The file suite builds a
 * manager from each row, sizes the decoder state to it and waits for the transcription, while the
 * buffer test hands over the same audio as samples in memory. Both finish in
 * expectDesignedTranscript, so every route is held to the same result.
 */
#include <gtest/gtest.h>

#include "engine/AsrTestBundle.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/SyncWait.hpp"

#include <cmath>

namespace velquor {
namespace {

using test::ToneRecording;

// The three flags after version are copied into the configuration, while version and
// timeFirstEncoder choose the models the manager is built with.
struct ToneFileCase {
    char const* name;
    char const* recording;
    AsrModelVersion version;
    bool streamingEnabled;
    bool melChunkContext;
    bool dualDecodeArbitration;
    bool timeFirstEncoder;
};

class AsrEndToEnd : public testing::TestWithParam<ToneFileCase> { };

// The recording's tokens, each starting one frame before its tone's first frame and lasting one frame, in the text
// the vocabulary spells.
void expectDesignedTranscript(ASRResult const& result, ToneRecording const& recording, AsrManager const& manager)
{
    ASSERT_TRUE(result.tokenTimings.has_value());
    std::vector<std::int64_t> ids;
    for (auto const& timing : *result.tokenTimings) {
        ids.push_back(timing.tokenId);
    }
    // A failed ASSERT leaves only this helper, not the calling test; both callers call it last.
    // Equal id lists also guarantee that the index used below is valid for the timings.
    ASSERT_EQ(ids, recording.ids());
    for (std::size_t i = 0; i < recording.tokens.size(); ++i) {
        // A frame lasts 1280 / 16000 = 0.08 s. A tone whose first frame is 5 gives a token from (5
        // - 1) * 0.08 = 0.32 s to 0.40 s.
        auto const expectedStart = static_cast<double>(recording.tokens[i].second - 1) * 0.08;
        EXPECT_NEAR((*result.tokenTimings)[i].startTime, expectedStart, 1e-9) << "token " << i;
        EXPECT_NEAR((*result.tokenTimings)[i].endTime, expectedStart + 0.08, 1e-9) << "token " << i;
    }
    auto const vocabulary = manager.vocabulary();
    std::string expected;
    for (auto const id : recording.ids()) {
        expected += vocabulary->at(id);
    }
    // These three bytes are U+2581, the SentencePiece word boundary. Each pass removes one, so
    // searching again from the start comes to an end.
    for (auto at = expected.find("\xE2\x96\x81"); at != std::string::npos; at = expected.find("\xE2\x96\x81")) {
        expected.replace(at, 3, " ");
    }
    // The first token is expected to open a word, so the joined text starts with a space that the
    // transcript does not have.
    EXPECT_EQ(result.text, expected.substr(1));
    EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(recording.samples) / 16000.0);
    EXPECT_GT(result.confidence, 0.9F);
}

// Code tones in a WAV go through the file entry, the designed preprocessor, encoder stand-in and decoder, and come
// back as the designed tokens, each starting one frame before its tone's first frame and lasting one frame.
TEST_P(AsrEndToEnd, ToneFileTranscribesIntoTheDesignedTokensAndTimes)
{
    auto const& row = GetParam();
    auto const recording = ToneRecording::named(row.recording);
    auto config = ASRConfig::defaults();
    config.streamingEnabled = row.streamingEnabled;
    config.melChunkContext = row.melChunkContext;
    config.dualDecodeArbitration = row.dualDecodeArbitration;
    auto const manager = test::designedManager(row.version, config, row.timeFirstEncoder);
    // The state needs one layer for each decoder layer, and the number depends on the version: 1
    // for tdtCtc110m and 2 for v3.
    auto state = TdtDecoderState::make(manager->decoderLayerCount());

    auto const result = lumora::syncWait(manager->transcribe(recording.file, state));

    expectDesignedTranscript(result, recording, *manager);
}

// The 40 s rows are longer than one window and so are joined from several chunks. Among them,
// those with streaming enabled go through a temporary file and the others stay in memory.
INSTANTIATE_TEST_SUITE_P(AsrManager, AsrEndToEnd,
    testing::Values(ToneFileCase { "OneWindow12s", "tones_12s", AsrModelVersion::v3, true, true, false, false },
        ToneFileCase { "OneWindowTimeFirstEncoder", "tones_12s", AsrModelVersion::v3, true, true, false, true },
        ToneFileCase { "OneWindowFused110m", "tones_v2_12s", AsrModelVersion::tdtCtc110m, true, true, false, false },
        ToneFileCase { "InMemory40sOnFourWorkers", "tones_40s", AsrModelVersion::v3, false, true, false, false },
        ToneFileCase { "DiskBacked40s", "tones_40s", AsrModelVersion::v3, true, true, false, false },
        ToneFileCase { "QuietStarts40s", "tones_40s", AsrModelVersion::v3, false, false, false, false },
        ToneFileCase { "DualDecode40s", "tones_40s", AsrModelVersion::v3, true, false, true, false }),
    [](auto const& info) { return std::string(info.param.name); });

// The buffer entry: the 12 s recording as a planar stereo buffer of floats is mixed down and gives the file's tokens.
TEST(AsrEndToEndBuffer, StereoBufferTranscribesLikeItsFile)
{
    auto const recording = ToneRecording::named("tones_12s");
    auto const mono = AudioConverter().resampleAudioFile(recording.file);
    auto const frames = static_cast<std::uint32_t>(mono.size());
    auto buffer = lumora::audio::AudioPCMBuffer::make({ 16000, 2, lumora::audio::SampleType::float32, false }, frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        // Both channels carry the same sample, so averaging them gives back the mono signal.
        // sampleIndex works out the position, which keeps the loop independent of the channel
        // layout.
        buffer->floatSamples()[buffer->sampleIndex(frame, 0)] = mono[frame];
        buffer->floatSamples()[buffer->sampleIndex(frame, 1)] = mono[frame];
    }
    buffer->setFrameLength(frames);
    auto const manager = test::designedManager(AsrModelVersion::v3);
    auto state = TdtDecoderState::make(manager->decoderLayerCount());

    auto const result = lumora::syncWait(manager->transcribe(std::move(buffer), state));

    expectDesignedTranscript(result, recording, *manager);
}

} // namespace
} // namespace velquor
