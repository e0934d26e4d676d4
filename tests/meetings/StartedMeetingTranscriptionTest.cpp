// The program as shipped, started by scripts/start-lumora over this build with a private home that holds the
// designed Parakeet bundle: a meeting that a crash cut short is transcribed at the next start.
#include "meetings/MeetingStore.hpp"
#include "recognizers/ToneAudio.hpp"
#include "support/ChildProcess.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(LUMORA_MEETING_CHILD) && defined(LUMORA_BUILD_FOLDER)

TEST(StartedMeetingTranscription, AMeetingACrashCutShortIsTranscribedByTheInstalledParakeetAtTheNextStart)
{
    test::TemporaryFolder home;
    std::map<std::string, std::string> const environment { { "HOME", home.path().string() },
        { "XDG_DATA_HOME", (home / "data").string() }, { "XDG_CONFIG_HOME", (home / "config").string() },
        { "XDG_RUNTIME_DIR", "" }, { "LANG", "fr_FR.UTF-8" }, { "LC_ALL", "" }, { "LC_MESSAGES", "" } };
    auto const models = velquor::test::TdtTestModels::shared().folder();
    auto const bundle = home / "data" / "Velquor" / "Models" / "parakeet-tdt-0.6b-v3";
    fs::create_directories(bundle);
    for (auto const& [from, to] :
        std::vector<std::pair<std::string, std::string>> { { "Preprocessor", "Preprocessor" }, { "Encoder", "Encoder" },
            { "Encoder", "EncoderInt4" }, { "Decoder", "Decoder" }, { "JointV3", "JointDecisionv3" } }) {
        fs::copy(models / (from + ".mlmodelc"), bundle / (to + ".mlmodelc"), fs::copy_options::recursive);
    }
    fs::copy_file(models / "vocab_v3.json", bundle / "parakeet_vocab.json");

    auto const store = home / "data" / "Lumora";
    fs::path recording;
    {
        test::ChildProcess child(
            { { LUMORA_MEETING_CHILD, store.string(), "2.5" }, environment, false, true, std::nullopt, false });
        auto const line = child.readLine(60s);
        ASSERT_TRUE(line && line->rfind("recording ", 0) == 0) << line.value_or("no line");
        recording = line->substr(std::string("recording ").size());
        ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
        ASSERT_TRUE(child.wait(20s));
    }
    // The capture's generated microphone plays a plain tone; the designed bundle spells words from its own tones.
    auto const tone = test::ToneAudio::named("tones_12s");
    fs::copy_file(
        velquor::test::ToneRecording::named("tones_12s").file, recording, fs::copy_options::overwrite_existing);

    test::ChildProcess script(
        { { "/bin/bash", (test::sourceTree() / "scripts" / "start-lumora").string(), LUMORA_BUILD_FOLDER }, environment,
            false, true, 2, false });
    bool recovered = false;
    for (int lines = 0; lines < 200 && !recovered; ++lines) {
        auto const line = script.readPassedLine(120s); // the log, on its error stream
        ASSERT_TRUE(line) << "the program ended or fell silent before recovering the meeting";
        recovered = line->find("réunion interrompue récupérée") != std::string::npos;
    }
    ASSERT_TRUE(recovered);
    // The meeting is written once its transcription ends; the program says nothing more of it.
    std::vector<Meeting> meetings;
    for (auto const deadline = std::chrono::steady_clock::now() + 120s;
         meetings.empty() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        try {
            auto const library = MeetingStore(store).readLibrary();
            meetings = library ? library->meetings : std::vector<Meeting> {};
        } catch (std::exception const&) {
        }
    }
    ::kill(script.pid(), SIGTERM);
    EXPECT_TRUE(script.wait(120s));

    ASSERT_EQ(meetings.size(), 1U);
    auto const& meeting = meetings[0];
    ASSERT_EQ(meeting.participants.size(), 1U);
    EXPECT_TRUE(meeting.participants[0].isLocalUser);
    EXPECT_EQ(meeting.participants[0].label, "Vous");
    ASSERT_EQ(meeting.segments.size(), 1U);
    EXPECT_EQ(meeting.segments[0].text, tone.text);
    EXPECT_EQ(meeting.segments[0].speakerID, meeting.participants[0].id);
}

#endif

} // namespace
} // namespace lumora
