// The playback toggle of a kept dictation recording, seen on the page's view of what plays.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/NowPlaying.hpp"
#include "platform/audio/NowPlayingView.hpp"
#include "platform/audio/SimulatedAudioOutput.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// A 16-bit mono WAV file of `seconds` of silence at 16 kHz.
std::string keptRecordingWav(double seconds)
{
    // Rounds down to whole samples before doubling, so the size stays a multiple of the two-byte
    // sample: 1.5 s gives 24000 samples and 48000 bytes.
    auto const dataBytes = static_cast<std::uint32_t>(seconds * 16000) * 2;
    std::string wav;
    // Appends the low `size` bytes of the value, lowest first, as a WAV header needs them: 16000
    // in four bytes becomes 80 3E 00 00.
    auto const put = [&wav](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    wav += "RIFF";
    // The RIFF size leaves out the eight bytes up to and including itself: 44 bytes of header less
    // 8 is 36, plus the data.
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(16000, 4);
    // Bytes per second, 16000 samples of 2 bytes each; it has to change together with the rate
    // above and the block size below.
    put(32000, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(dataBytes, 4);
    wav.append(dataBytes, '\0');
    return wav;
}

ui::EnvironmentValues frenchPageEnvironment()
{
    ui::EnvironmentValues values;
    // Looks the key up in French whatever the second argument says, so the French texts expected
    // below do not depend on the language of the machine.
    values.set(ui::env::catalog, ui::TextCatalog([](std::string const& key, std::string const&) {
        return std::optional(LocalizedCatalog::text(key, "fr", LocalizedCatalogStore::shared().catalog()));
    }));
    return values;
}

class DictationAudioPage : public LibraryModelFixture {
protected:
    // The members below are already built when this body runs, so the model gets the same output
    // and now-playing objects that the tests and the page look at.
    DictationAudioPage()
    {
        model->library().dictationAudioRetention = DictationAudioRetention::thirtyDays;
        model->library().dictationAudioOutput = output;
        model->library().dictationNowPlaying = nowPlaying;
    }

    UUID keptRecording(double seconds)
    {
        auto const id = UUID::random();
        std::filesystem::create_directories(audio_->directory());
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // written before the id is returned.
        std::ofstream(audio_->directory() / (id.uuidString() + ".wav"), std::ios::binary) << keptRecordingWav(seconds);
        return id;
    }
    std::string shown(std::string const& id) { return page.byId(id).text(); }

    std::unique_ptr<LumoraModel> model = loadedModel();
    std::shared_ptr<audio::SimulatedAudioOutput> output = std::make_shared<audio::SimulatedAudioOutput>(clock_);
    std::shared_ptr<audio::NowPlaying> nowPlaying = std::make_shared<audio::NowPlaying>(executor_);
    // The view holds a raw pointer to nowPlaying, so graph must be declared after it and be
    // destroyed before it; page depends on graph in the same way.
    ui::ViewGraph graph { audio::NowPlayingView { nowPlaying.get() }, frenchPageEnvironment() };
    ui::Inspector page { graph, { 320, 160 } };
};

TEST_F(DictationAudioPage, TheToggleShowsTheRecordingAsItPlaysAndMarksItsEnd)
{
    EXPECT_TRUE(page.hasText("Aucun enregistrement en lecture."));
    auto const id = keptRecording(1.5);
    model->library().toggleDictationAudioPlayback(id);
    EXPECT_EQ(shown("now-playing-name"), id.uuidString() + ".wav");
    // Times show whole seconds, rounded down, so a length of 1.5 s reads 0:01.
    EXPECT_EQ(shown("now-playing-time"), "0:00 / 0:01");
    EXPECT_EQ(shown("now-playing-state"), "En lecture");
    EXPECT_TRUE(output->isPlaying());
    EXPECT_DOUBLE_EQ(output->durationSeconds(), 1.5) << "the recording went to the output";

    executor_.advance(1s);
    EXPECT_EQ(shown("now-playing-time"), "0:01 / 0:01");
    // With the second already passed this makes 1.5 s, the exact length of the recording.
    executor_.advance(500ms);
    EXPECT_EQ(shown("now-playing-state"), "Arrêté");
    executor_.advance(200ms); // the model's end of playback drops its player: the page keeps the last recording
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value());
    EXPECT_EQ(shown("now-playing-name"), id.uuidString() + ".wav");
    EXPECT_EQ(shown("now-playing-state"), "Arrêté");
}

TEST_F(DictationAudioPage, TogglingThePlayingRecordingStopsItOnThePageAndTheOutputAtOnce)
{
    auto const first = keptRecording(4);
    auto const second = keptRecording(3);
    model->library().toggleDictationAudioPlayback(first);
    executor_.advance(1s);
    // The first recording still has three of its four seconds left, so this toggle must replace it
    // instead of stopping playback.
    model->library().toggleDictationAudioPlayback(second);
    EXPECT_EQ(shown("now-playing-name"), second.uuidString() + ".wav");
    EXPECT_EQ(shown("now-playing-time"), "0:00 / 0:03");
    EXPECT_EQ(output->startCount(), 2);

    executor_.advance(1s);
    model->library().toggleDictationAudioPlayback(second);
    // The clock has not moved since the toggle, and two seconds remained: the stop cannot come
    // from the recording's end.
    EXPECT_EQ(shown("now-playing-state"), "Arrêté");
    EXPECT_TRUE(output->wasStopped());
}

} // namespace
} // namespace lumora::test
