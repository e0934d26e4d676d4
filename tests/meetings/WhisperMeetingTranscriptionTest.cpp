// A meeting transcribed with Whisper chosen: the local recogniser over the fake runtime, installed from the loopback
// backend's signed manifest and run as a real child process.
#include "audio/MeetingAudioFileWriter.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "recognizers/local/FakeRuntimeFolder.hpp"
#include "recognizers/local/LocalWhisperRecognizer.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "recognizers/local/VelquorParakeetEngine.hpp"
#include "recognizers/local/WhisperBuildFixture.hpp"
#include "runtime/Spawn.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Joins the fixture's installed Whisper build to a meeting transcriber, with both recognisers
// present so that the choice between them is exercised too.
class WhisperMeetingTranscription : public test::WhisperBuildFixture {
protected:
    // Runs the main actor, where the recogniser comes back after each run, until the transcription ends.
    MeetingTranscribing::Result transcribed(std::filesystem::path const& audio)
    {
        // Shared with the task: if the time limit passes and this method throws, the task still
        // has somewhere valid to write.
        auto const outcome = std::make_shared<std::optional<MeetingTranscribing::Result>>();
        // Everything is passed as a parameter because a coroutine keeps copies of its parameters,
        // whereas a lambda's captures die with the closure.
        auto run = [](LocalMeetingTranscriber& transcriber, std::filesystem::path audio,
                       std::shared_ptr<std::optional<MeetingTranscribing::Result>> into) -> Task<void> {
            *into = co_await transcriber.transcribe(std::move(audio), MeetingSource::microphone, "fr-FR");
        };
        auto const running = spawn(main, run(transcriber, audio, outcome));
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!running.isDone() && std::chrono::steady_clock::now() < limit) {
            // Pumps the main executor by hand, since a plain blocking wait here would leave the
            // recogniser's return to it unserved.
            main.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached when the limit passes, and also when the task finishes without storing a result.
        if (!outcome->has_value()) {
            throw std::runtime_error("the transcription did not end");
        }
        return std::move(**outcome);
    }

    ThreadPool background { 2 };
    LocalWhisperRecognizer whisper { { [this] { return manager; }, &main, &pool, [] {}, nullptr, {} } };
    ParakeetSpeechRecognizer parakeet { main, VelquorParakeetEngine::create({ home / "parakeet", &pool, {} }), [] {},
        &background };
    // Declared last and so destroyed first, before the recognisers its engine closure refers to.
    LocalMeetingTranscriber transcriber;
};

TEST_F(WhisperMeetingTranscription, EveryPieceIsTheRuntimesTextForTheLocalUser)
{
    // The manifest has to be published before install() runs, as the installation is made from it.
    publish(manifest());
    whisper.adoptInstallation(install());
    // This answer is what sends the engine closure below to Whisper.
    transcriber.useParakeet = [] { return false; };
    transcriber.localeIdentifier = [] { return std::string("fr-FR"); };
    transcriber.isAvailable = [] { return true; };
    transcriber.engine
        = [this](bool useParakeet) { return LocalMeetingTranscriber::recognizer(useParakeet, parakeet, whisper); };
    transcriber.mainActor = &main;
    transcriber.background = &background;
    transcriber.scratchFolder = home.path();

    auto const audio = home / "meeting.wav";
    auto const speech = test::runtimeAudio(3);
    {
        // The scope closes the writer before the transcriber opens the file.
        MeetingAudioFileWriter writer(audio, 1);
        writer.append(speech);
        writer.finish();
    }
    auto const result = transcribed(audio);
    EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0]);
    ASSERT_EQ(result.participants.size(), 1U);
    ASSERT_EQ(result.segments.size(), 1U);
    // rfind from position 0 can match at the very start alone, which makes this a "starts with"
    // check.
    EXPECT_EQ(result.segments[0].text.rfind("heard ", 0), 0U) << result.segments[0].text;
    EXPECT_EQ(result.segments[0].speakerID, result.participants[0].id);
    // The piece spans the 3 seconds of generated speech.
    EXPECT_EQ(result.segments[0].endSeconds, 3.0);
}

} // namespace
} // namespace lumora
