/*
 * Runs the sliding window recogniser over whole recordings: the models come from a loopback hub,
 * the audio passes through sox, and the text is compared with what the tones were designed to
 * spell. The first fixture drives a manager by hand through load, subscribe, start, feed, finish,
 * read and cancel. The second builds on it with a respelled capture, a vocabulary file and an
 * end-of-utterance engine, for a test that goes through a session. Expected texts are built from
 * token ids by one helper, so ids and text are checked against the same vocabulary.
 */
#include "engine/EouTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SlidingWindowBoostingFixture.hpp"
#include "engine/SlidingWindowFixture.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/streaming/SlidingWindowAsrSession.hpp"
#include "platform/audio/FileAudioSource.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace velquor {
namespace {

// The designed bundle fetched from the loopback hub, and a tone recording as a capture delivers it: 48 kHz stereo in
// buffers of 10 ms, made with sox.
class SlidingWindowEndToEnd : public test::HubTest {
protected:
    // A failed conversion is a fatal failure here, so the test body does not run on a missing
    // capture.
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

    // The buffers hold 48 kHz frames, so 480 of them are 10 ms, and go to the manager unconverted.
    Run recognise(std::uint32_t framesPerBuffer)
    {
        SlidingWindowAsrManager manager(SlidingWindowAsrConfig::defaults(), &test::asrTestExecutor());
        lumora::syncWait(manager.loadModels(folder / "Models" / folderName(Repo::parakeetV3)));
        // Taken before streaming starts, so that the first window's update cannot be missed.
        auto stream = manager.transcriptionUpdates();
        manager.startStreaming();

        lumora::audio::FileAudioSource source(captured);
        EXPECT_EQ(source.format().sampleRate, 48000);
        EXPECT_EQ(source.format().channelCount, 2u);
        source.open();
        // Two endings are handled: a null buffer fails the loop condition, an empty one reaches
        // the break.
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
        // This loop leaves when next() gives nothing, so it runs after the cancellation; earlier
        // it could wait for a further update.
        while (auto update = stream.next()) {
            run.updates.push_back(std::move(*update));
        }
        return run;
    }

    std::string designedText() const { return textOf(recording.ids()); }

    // Joins the vocabulary pieces and turns the word mark U+2581, three bytes in UTF-8, into a
    // space. Pieces for hello and world give " hello world", whose first character is then
    // dropped. The ids must not be empty, as substr(1) throws on an empty string, and the first
    // piece has to open a word, or a letter would be lost.
    static std::string textOf(std::vector<std::int64_t> const& ids)
    {
        auto const pieces = test::TdtTestModels::shared().vocabulary("vocab_v3.json");
        std::string text;
        for (auto const id : ids) {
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
        // An encoder frame lasts 0.08 s, and the expected start lies one frame before the designed
        // one: a tone at frame 10 is expected at 9 * 0.08 = 0.72 s.
        EXPECT_NEAR(starts[i], static_cast<double>(recording.tokens[i].second - 1) * 0.08, 1e-9)
            << "token " << i << " on the stream's time line";
    }

    EXPECT_EQ(run.transcript, designedText());
    // The last update is flagged as confirmed too, yet its text is found in the volatile
    // transcript; the first three make up the confirmed one.
    EXPECT_EQ(run.confirmed, run.updates[0].text + " " + run.updates[1].text + " " + run.updates[2].text);
    EXPECT_EQ(run.volatileText, run.updates[3].text);

    // One buffer holds the full 40 s. The windows must still be cut at the same places, whatever
    // the buffer size.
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
    // With this model dropped the failure is bound to the joint model, which the message then
    // names.
    recorder.dropped = { "JointDecisionv3.mlmodelc" };
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::defaults(), &test::asrTestExecutor());

    auto const error = test::thrownBy<AsrModelsError>([&] {
        lumora::syncWait(manager.loadModels(folder / "Models" / folderName(Repo::parakeetV3), {}, recorder.hub()));
    });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
    EXPECT_TRUE(std::string(error.what()).starts_with("Failed to load ASR models: Failed to load joint model"));
    EXPECT_THROW(manager.startStreaming(), ASRError);
}

// A session over the hub's models: the microphone stream boosts a vocabulary loaded from a file with the hub's CTC
// models, the system source holds an end-of-utterance engine of the streaming catalogue, both fed the same capture.
// The capture spells the tone sentence with its words about a second apart: the rescorer compares a word's audio
// with half a second on either side, in which the recording's closer words would stand as well.
class SlidingWindowSessionEndToEnd : public SlidingWindowEndToEnd {
protected:
    void SetUp() override
    {
        SlidingWindowEndToEnd::SetUp();
        std::vector<test::Spoken> words;
        std::vector<std::int64_t> const sentence { 100, 101, 7952, 102, 103, 300, 301, 303, 302, 7883, 102, 304 };
        // Words start 12 encoder frames apart, 0.96 s, and fill three, which leaves 0.72 s of
        // silence between tones. 40 * 25 / 2 is 500, the frames in 40 s. Starts run from 10 to 490
        // and give 41 words: the sentence three times and its first five tokens, so the capture
        // ends on 103, cat.
        for (std::int64_t frame = 10, i = 0; frame + 3 < 40 * 25 / 2; frame += 12, ++i) {
            words.push_back({ sentence[static_cast<std::size_t>(i) % sentence.size()], frame });
            spoken.push_back(words.back().token);
        }
        auto const samples = test::toneAudio(40, words);
        auto const raw = folder / "spaced.f32";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before sox reads it.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<char const*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
        // Raw audio has no header, so rate, encoding, width and channels have to be spelled out
        // for the input.
        auto const command = "sox -t raw -r 16000 -e floating-point -b 32 -c 1 '" + raw.string()
            + "' -r 48000 -c 2 -b 16 '" + spacedCapture.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        test::serveEouRepository(hub, StreamingChunkSize::ms160);
        auto const& ctc = test::CtcTestBundle::shared().folder();
        auto const repo = Repo::parakeetCtc110m;
        test::serveModelFolder(hub, repo, "MelSpectrogram.mlmodelc", ctc / "MelSpectrogram.mlmodelc");
        test::serveModelFolder(hub, repo, "AudioEncoder.mlmodelc", ctc / "AudioEncoder.mlmodelc");
        hub.addFile(remotePath(repo), "tokenizer.json", test::readFile(ctc / "tokenizer.json"));
        test::writeDenseCtcVocabulary(folder.path());
        hub.addFile(remotePath(repo), "vocab.json", test::readFile(folder / "vocab.json"));
        test::writeFile(folder / "terms.txt", "Kat\n");
    }

    std::vector<std::int64_t> spoken;
    std::filesystem::path const spacedCapture = folder / "spaced_48k_stereo.wav";
};

TEST_F(SlidingWindowSessionEndToEnd, TheBoostedMicrophoneStreamHearsTheTermBesideASystemEngine)
{
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    auto const stream = lumora::syncWait(session.createStream(AudioSource::microphone));
    auto const loaded = lumora::syncWait(
        CustomVocabularyContext::loadWithCtcTokens((folder / "terms.txt").string(), CtcModelVariant::ctc110m));
    // Boosting is configured before the first buffer, so that the first window is rescored as
    // well.
    lumora::syncWait(stream->configureVocabularyBoosting(loaded.vocab, loaded.models));
    auto updates = stream->transcriptionUpdates();
    auto const engine
        = lumora::syncWait(session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::system));

    for (auto const& buffer : test::tenMillisecondStereoBuffers(spacedCapture)) {
        stream->streamAudio(buffer);
        engine->appendAudio(*buffer);
        lumora::syncWait(engine->processBufferedAudio());
    }
    auto const transcript = lumora::syncWait(stream->finish());
    lumora::syncWait(engine->finish());

    // The added space lets the closing cat match " cat " like the others. The search resumes at
    // the replaced place, because its last space may open the next match.
    auto expected = textOf(spoken) + " ";
    for (auto at = expected.find(" cat "); at != std::string::npos; at = expected.find(" cat ", at)) {
        expected.replace(at, 5, " Kat ");
    }
    expected.pop_back();
    // Guards the test itself: without a cat in the sentence, the comparison below would pass with
    // no boosting.
    ASSERT_NE(expected, textOf(spoken));
    EXPECT_EQ(transcript, expected);
    EXPECT_NE(stream->confirmedTranscript().find(" Kat "), std::string::npos) << stream->confirmedTranscript();
    lumora::syncWait(session.cleanup());
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);

    // The clean-up ended the stream's updates: reading them comes to an end.
    std::vector<std::int64_t> ids;
    while (auto update = updates.next()) {
        EXPECT_TRUE(update->isConfirmed);
        // The padding finds a cat at either end of an update's text too.
        EXPECT_EQ((" " + update->text + " ").find(" cat "), std::string::npos) << update->text;
        ids.insert(ids.end(), update->tokenIds.begin(), update->tokenIds.end());
    }
    // Boosting rewrites the text and leaves the ids alone, so these still stand for cat.
    EXPECT_EQ(ids, spoken) << "the decoded tokens stay";
    EXPECT_EQ(engine->getPartialTranscript(), "") << "the engine was reset";
}

} // namespace
} // namespace velquor
