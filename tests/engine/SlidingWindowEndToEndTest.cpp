#include "engine/ParakeetBundleHub.hpp"
#include "engine/SlidingWindowFixture.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "platform/audio/FileAudioSource.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

// The designed bundle fetched from the loopback hub, and a tone recording as a capture delivers it: 48 kHz stereo in
// buffers of 10 ms, made with sox.
class SlidingWindowEndToEnd : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        test::serveV3Bundle(hub);
        auto const command = "sox '" + recording.file.string() + "' -r 48000 -c 2 '" + captured.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    struct Run {
        std::vector<SlidingWindowTranscriptionUpdate> updates;
        std::string confirmed;
        std::string volatileText;
        std::string transcript;
    };

    Run recognise(std::uint32_t framesPerBuffer)
    {
        SlidingWindowAsrManager manager(SlidingWindowAsrConfig::defaults(), &test::asrTestExecutor());
        lumora::syncWait(manager.loadModels(folder / "Models" / folderName(Repo::parakeetV3)));
        auto stream = manager.transcriptionUpdates();
        manager.startStreaming();

        lumora::audio::FileAudioSource source(captured);
        EXPECT_EQ(source.format().sampleRate, 48000);
        EXPECT_EQ(source.format().channelCount, 2u);
        source.open();
        while (auto buffer = source.read(framesPerBuffer)) {
            if (buffer->frameLength() == 0) {
                break;
            }
            manager.streamAudio(std::move(buffer));
        }
        source.close();

        Run run;
        run.transcript = lumora::syncWait(manager.finish());
        run.confirmed = manager.confirmedTranscript();
        run.volatileText = manager.volatileTranscript();
        manager.cancel();
        while (auto update = stream.next()) {
            run.updates.push_back(std::move(*update));
        }
        return run;
    }

    std::string designedText() const
    {
        auto const pieces = test::TdtTestModels::shared().vocabulary("vocab_v3.json");
        std::string text;
        for (auto const id : recording.ids()) {
            text += pieces.at(id);
        }
        std::string spaced;
        for (std::size_t at = 0; at < text.size();) {
            if (text.compare(at, 3, "\xE2\x96\x81") == 0) {
                spaced += ' ';
                at += 3;
            } else {
                spaced += text[at++];
            }
        }
        return spaced.substr(1);
    }

    test::ToneRecording const recording = test::ToneRecording::named("tones_40s");
    std::filesystem::path const captured = folder / "tones_40s_48k_stereo.wav";
    test::ScopedEnvironment delay { { { "TDT_EMISSION_DELAY_FRAMES", std::nullopt } } };
    test::CapturedOutput quiet { 2 };
};

TEST_F(SlidingWindowEndToEnd, ACapturedRecordingGivesTheDesignedSentenceWindowByWindow)
{
    auto const run = recognise(480);

    // 40 s: windows at 13, 24 and 35 s, then the last 7 s at the finish.
    ASSERT_EQ(run.updates.size(), 4u);
    std::vector<std::int64_t> ids;
    std::vector<double> starts;
    for (auto const& update : run.updates) {
        EXPECT_TRUE(update.isConfirmed) << update.text;
        EXPECT_EQ(update.tokens().size(), update.tokenIds.size());
        ids.insert(ids.end(), update.tokenIds.begin(), update.tokenIds.end());
        for (auto const& timing : update.tokenTimings) {
            starts.push_back(timing.startTime);
        }
    }
    EXPECT_EQ(ids, recording.ids()) << "every token once, in order";
    ASSERT_EQ(starts.size(), recording.tokens.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_NEAR(starts[i], static_cast<double>(recording.tokens[i].second - 1) * 0.08, 1e-9)
            << "token " << i << " on the stream's time line";
    }

    EXPECT_EQ(run.transcript, designedText());
    EXPECT_EQ(run.confirmed, run.updates[0].text + " " + run.updates[1].text + " " + run.updates[2].text);
    EXPECT_EQ(run.volatileText, run.updates[3].text);

    auto const whole = recognise(48000 * 40);
    EXPECT_EQ(whole.transcript, run.transcript) << "as from one buffer";
    ASSERT_EQ(whole.updates.size(), run.updates.size());
    for (std::size_t i = 0; i < whole.updates.size(); ++i) {
        EXPECT_EQ(whole.updates[i].tokenIds, run.updates[i].tokenIds);
    }
}

TEST_F(SlidingWindowEndToEnd, ABundleThatFailsToLoadPassesItsErrorAndLeavesNoRecogniser)
{
    test::RecordingHub recorder;
    recorder.dropped = { "JointDecisionv3.mlmodelc" };
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::defaults(), &test::asrTestExecutor());

    auto const error = test::thrownBy<AsrModelsError>([&] {
        lumora::syncWait(manager.loadModels(folder / "Models" / folderName(Repo::parakeetV3), {}, recorder.hub()));
    });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
    EXPECT_TRUE(std::string(error.what()).starts_with("Failed to load ASR models: Failed to load joint model"));
    EXPECT_THROW(manager.startStreaming(), ASRError);
}

} // namespace
} // namespace velquor
