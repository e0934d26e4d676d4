/*
 * Speaks short texts through model packs served by a loopback hub and checks the outcome both as
 * frames drained from a stream and as one finished result. The fixture builds a model store for a
 * placement, and the tests pass it to the synthesizer under syncWait, then compare frames, joined
 * samples and error texts. The order of log lines is checked too, through their positions in the
 * captured log, so two tests clear the shared sink before the calls whose lines they read. A fixed
 * seed makes separate runs comparable sample by sample.
 */
#include "engine/tts/pocket/PocketTtsSynthesis.hpp"

#include "engine/foundation/AudioWAV.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsHubPacks.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/text/AudioPostProcessor.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Whole texts spoken through the designed packs of the loopback hub, as a stream of frames and in one call.
namespace velquor {
namespace {

using lumora::syncWait;
using PocketTtsSynthesizer::AudioFrame;
using PocketTtsSynthesizer::FrameStream;

class PocketSynthesis : public test::HubTest {
protected:
    // The pack has to be served before loadIfNeeded asks for it. Each placement gets its own base
    // folder, so one test can hold two stores side by side. With `load` false the store is
    // returned unloaded, for the failure tests.
    std::unique_ptr<PocketTtsModelStore> store(PocketTtsModelPlacement placement, bool load = true)
    {
        test::servePocketPack(hub, test::packName(placement));
        auto made = std::make_unique<PocketTtsModelStore>(PocketTtsLanguage::english,
            folder / (std::string("base-") + test::packName(placement)), PocketTtsPrecision::fp16, placement, pool,
            clock);
        if (load) {
            syncWait(made->loadIfNeeded());
        }
        return made;
    }

    // Returns once the setup is done, with the frames still to be drained by the caller, so an
    // exception from this call is a setup failure.
    FrameStream stream(PocketTtsModelStore* context, std::string const& text, std::optional<std::uint64_t> seed = 3,
        int maxTokens = 50, float temperature = 0.7F)
    {
        return syncWait(PocketTtsSynthesizer::synthesizeStreaming(
            context, text, "alba", temperature, seed, maxTokens, PocketTtsLanguage::english, pool));
    }

    PocketTtsSynthesizer::SynthesisResult oneShot(
        PocketTtsModelStore* context, std::string const& text, bool deEss, std::optional<std::uint64_t> seed = 3)
    {
        return syncWait(PocketTtsSynthesizer::synthesize(
            context, text, "alba", 0.7F, seed, deEss, 50, PocketTtsLanguage::english, pool));
    }

    // Position of the first log line equal to `line`, or -1 when there is none. Because -1 is
    // below any real position, a chain of greater-than checks that starts from a position of at
    // least 0 also proves that each line is there.
    std::ptrdiff_t lineAt(std::string const& line) const
    {
        auto const lines = logLines();
        auto const found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : found - lines.begin();
    }

    std::ptrdiff_t lineStartingAt(std::string const& start) const
    {
        auto const lines = logLines();
        auto const found
            = std::find_if(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(start); });
        return found == lines.end() ? -1 : found - lines.begin();
    }
};

TEST_F(PocketSynthesis, SetupFailuresAreThrownBeforeAnyStream)
{
    auto const unloaded = store(PocketTtsModelPlacement::gpu, false);
    struct Row {
        char const* name;
        PocketTtsModelStore* context;
        PocketTTSError::Kind kind;
        std::string text;
    };
    Row const rows[] = {
        { "no context", nullptr, PocketTTSError::Kind::processingFailed,
            "PocketTtsSynthesizer requires a model store context." },
        { "a store not loaded yet", unloaded.get(), PocketTTSError::Kind::modelNotFound,
            "PocketTTS repository not loaded" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Both entry points have to report the same setup error. The stream is never drained here,
        // so an error that came only with the first frame would be missed and counted as no error.
        for (bool const whole : { false, true }) {
            try {
                if (whole) {
                    oneShot(row.context, "bonjour", false);
                } else {
                    stream(row.context, "bonjour");
                }
                // Reached only when the call returns normally. It records the failure without
                // leaving the test, so the remaining rows still run.
                ADD_FAILURE() << "no error";
            } catch (PocketTTSError const& error) {
                EXPECT_EQ(error.kind(), row.kind);
                EXPECT_EQ(error.text(), row.text);
            }
        }
    }
    // With voice data in hand, the missing constants are named first.
    try {
        // The voice name is replaced by an empty PocketTtsVoiceData, and the same unloaded store
        // now gives a different message from the one in the table.
        syncWait(PocketTtsSynthesizer::synthesizeStreaming(
            unloaded.get(), "bonjour", PocketTtsVoiceData {}, 0.7F, 1, 50, PocketTtsLanguage::english, pool));
        ADD_FAILURE() << "no error";
    } catch (PocketTTSError const& error) {
        EXPECT_EQ(error.text(), "PocketTTS constants not loaded");
    }
}

TEST_F(PocketSynthesis, ATextOfTwoChunksNumbersItsFramesPerChunk)
{
    auto const classic = store(PocketTtsModelPlacement::gpu);
    // The budget is 30 tokens here in place of the helper's 50, and the checks below expect it to
    // give two chunks.
    auto const frames = syncWait(test::drainFrames(stream(classic.get(), "Bonjour mes amis. Merci beaucoup.", 3, 30)));
    ASSERT_FALSE(frames.empty());
    std::int64_t chunk = 0;
    std::int64_t expectedIndex = 0;
    for (auto const& frame : frames) {
        // Chunk numbers may rise only one at a time, and the frame count starts again at 0 with
        // each new chunk. A skipped chunk or a running index across chunks fails here.
        if (frame.chunkIndex != chunk) {
            EXPECT_EQ(frame.chunkIndex, chunk + 1);
            chunk = frame.chunkIndex;
            expectedIndex = 0;
        }
        EXPECT_EQ(frame.frameIndex, expectedIndex++);
        EXPECT_EQ(frame.chunkCount, 2);
        EXPECT_FALSE(frame.utteranceIndex);
        // 1920 samples at 24000 Hz are 80 ms of sound per frame.
        EXPECT_EQ(frame.samples.size(), 1920U);
    }
    // Shows that the second chunk really gave frames; chunkCount alone would be 2 even if the
    // stream had stopped after the first.
    EXPECT_EQ(chunk, 1);
    EXPECT_GE(lineAt("PocketTTS streaming synthesis with custom voice: 'Bonjour mes amis. Merci beaucoup.'"), 0);
}

TEST_F(PocketSynthesis, TheSeedFixesTheFramesAndNoSeedDrawsANewOne)
{
    auto const classic = store(PocketTtsModelPlacement::gpu);
    // Speaks at the helper's temperature of 0.7, where the seed matters, and drains the whole
    // stream before comparing.
    auto const samples = [&](std::optional<std::uint64_t> seed) {
        return test::joinedSamples(syncWait(test::drainFrames(stream(classic.get(), "bonjour", seed))));
    };
    auto const seeded = samples(11);
    EXPECT_EQ(samples(11), seeded);
    EXPECT_NE(samples(12), seeded);
    // No fixed result can be expected without a seed, so two such runs are compared with each
    // other.
    EXPECT_NE(samples(std::nullopt), samples(std::nullopt));
}

TEST_F(PocketSynthesis, TheStatePlacementHandsTheTextToASessionAfterTheCustomVoiceLine)
{
    auto const state = store(PocketTtsModelPlacement::aneState);
    auto const classic = store(PocketTtsModelPlacement::gpu);
    // Drops what loading the two stores logged, so the positions below belong to the stream that
    // follows.
    sink->clear();
    auto const frames = syncWait(test::drainFrames(stream(state.get(), "bonjour")));
    ASSERT_EQ(frames.size(), 8U);
    for (auto const& frame : frames) {
        EXPECT_EQ(frame.utteranceIndex, 0);
    }
    auto const said = lineAt("PocketTTS streaming synthesis with custom voice: 'bonjour'");
    EXPECT_GE(said, 0);
    // The session's line must come after the custom voice line; as `said` is at least 0, a missing
    // session line, at -1, fails as well.
    EXPECT_GT(lineAt("Session state voice snapshot ready at position 4"), said);
    // Both placements speak the same text alike at temperature 0.
    auto const stateSamples
        = test::joinedSamples(syncWait(test::drainFrames(stream(state.get(), "bonjour", 1, 50, 0))));
    // The samples are compared exactly, without a tolerance, so the two placements must agree to
    // the last bit of rounding.
    EXPECT_EQ(
        stateSamples, test::joinedSamples(syncWait(test::drainFrames(stream(classic.get(), "bonjour", 1, 50, 0)))));
}

TEST_F(PocketSynthesis, OneShotJoinsTheStreamsFramesIntoANormalisedWav)
{
    auto const classic = store(PocketTtsModelPlacement::gpu);
    auto const text = std::string("Bonjour mes amis. Merci beaucoup.");
    // The seed 5, the temperature 0.7 and the budget of 50 must match what oneShot passes below,
    // or the samples could not be equal.
    auto const frames = syncWait(test::drainFrames(syncWait(PocketTtsSynthesizer::synthesizeStreaming(
        classic.get(), text, "alba", 0.7F, 5, 50, PocketTtsLanguage::english, pool))));
    // The stream above may log the same streaming line as the one-shot call. Left in the log, it
    // would be found first and stand before the synthesizing line, and the order check below would
    // fail.
    sink->clear();
    auto const plain = oneShot(classic.get(), text, false, 5);
    EXPECT_EQ(plain.samples, test::joinedSamples(frames));
    EXPECT_EQ(plain.frameCount, static_cast<std::int64_t>(frames.size()));
    EXPECT_FALSE(plain.eosStep);
    // `samples` holds the joined frames unchanged, while `audio` is those samples encoded as a WAV
    // file.
    EXPECT_EQ(plain.audio, AudioWAV::data(plain.samples, 24000, true));
    // A plain PCM WAV header takes 44 bytes, so a larger size means there is sound after it. The
    // assertion also guards the read of bytes 24 to 27 below.
    ASSERT_GT(plain.audio.size(), 44U);
    std::uint32_t rate = 0;
    // The sample rate sits at byte 24 of the header in little-endian order; copying it straight
    // into an integer relies on a little-endian host.
    std::memcpy(&rate, plain.audio.data() + 24, 4);
    EXPECT_EQ(rate, 24000U);

    auto const synthesizing = lineAt("PocketTTS synthesizing with custom voice: '" + text + "'");
    auto const streaming = lineAt("PocketTTS streaming synthesis with custom voice: '" + text + "'");
    // Only the start of this line is compared, up to the frame count, because the time that
    // follows differs from run to run.
    auto const generated = lineStartingAt("Generated " + std::to_string(frames.size()) + " frames in ");
    // The duration follows from the frame count: 10 frames would be 10 * 1920 / 24000, logged as
    // 0.80s.
    auto const duration
        = lineAt(fmt::format("Audio duration: {:.2f}s", static_cast<double>(frames.size()) * 1920 / 24000));
    EXPECT_GE(synthesizing, 0);
    EXPECT_GT(streaming, synthesizing);
    EXPECT_GT(generated, streaming);
    EXPECT_GT(duration, generated);

    auto const deEssed = oneShot(classic.get(), text, true, 5);
    auto expected = test::joinedSamples(frames);
    // Works in place, so `expected` starts as a fresh copy of the joined frames and `frames` stays
    // as it was.
    AudioPostProcessor::applyTtsPostProcessing(expected, 24000, -3.0F, false);
    EXPECT_EQ(deEssed.samples, expected);
    // Proves that the processing changes these samples; otherwise the check above would pass even
    // if the flag were ignored.
    EXPECT_NE(deEssed.samples, plain.samples);
}

} // namespace
} // namespace velquor
