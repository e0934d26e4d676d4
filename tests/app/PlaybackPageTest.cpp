// The application's dictation playback: heard on the simulated output without a sound server, shown on the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ApplicationTestParts.hpp"
#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "audio/DictationAudioStore.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseAudioOutput.hpp"
#include "platform/audio/SimulatedAudioOutput.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/SceneHost.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Builds a whole application around a model and a manually advanced executor. The platform is a
// constructor argument because the model is built there, and a derived fixture could not replace
// it afterwards.
class PlaybackOnThePage : public testing::Test, protected test::ApplicationTestParts {
protected:
    explicit PlaybackOnThePage(AudioPlatform platform = AudioPlatform::standard())
    {
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return false; }, std::move(platform), &pasteboard, nullptr }, applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none, true);
    }

    // A kept recording of one second of 8 kHz silence.
    UUID keptSecond()
    {
        auto const id = UUID::random();
        // The recording is found by its place and name: the store's own folder, and the identifier
        // with a .wav ending.
        auto const folder = model->library().dictationAudioStore->directory();
        std::filesystem::create_directories(folder);
        std::ofstream wav(folder / (id.uuidString() + ".wav"), std::ios::binary);
        // Writes the lowest byte first, as WAV requires, whatever the machine's own byte order.
        // For example, 16000 is 0x3E80 and comes out as 80 3E 00 00.
        auto const put = [&wav](std::uint32_t value, int size) {
            for (int i = 0; i < size; ++i) {
                wav.put(static_cast<char>((value >> (8 * i)) & 0xFF));
            }
        };
        wav << "RIFF";
        // The RIFF size leaves out its own 8 bytes of tag and length: 36 bytes of remaining header
        // plus 16000 of data, in a file of 16044 bytes.
        put(36 + 16000, 4);
        wav << "WAVEfmt ";
        // In order: a 16-byte format block, PCM, one channel, 8000 samples a second, 16000 bytes a
        // second, 2 bytes a frame and 16 bits a sample. The byte rate is 8000 times 2, so these
        // values must change together.
        for (auto [value, size] :
            { std::pair { 16u, 4 }, { 1u, 2 }, { 1u, 2 }, { 8000u, 4 }, { 16000u, 4 }, { 2u, 2 }, { 16u, 2 } }) {
            put(value, size);
        }
        wav << "data";
        put(16000, 4);
        // 8000 samples of 2 bytes make exactly one second, which the playback test relies on when
        // it advances the clock. The stream is closed on return, so the file is complete for the
        // caller.
        wav << std::string(16000, '\0');
        return id;
    }

    std::optional<appkit::WindowNumber> playbackWindow() { return test::windowIdentified(*app, "playback"); }

    std::shared_ptr<LumoraModel> model;
    // Declared after the model, so the application is destroyed before the fixture lets go of the
    // model.
    std::unique_ptr<OrvalinApp> app;
};

TEST_F(PlaybackOnThePage, APlayedRecordingGoesToTheSimulatedOutputAndComesForwardOnThePage)
{
    app->launch();
    main.advance(200ms);
    // The cast is itself the check of which output was chosen; it gives null for any other kind.
    auto const output = std::dynamic_pointer_cast<audio::SimulatedAudioOutput>(model->library().dictationAudioOutput);
    ASSERT_TRUE(output) << "without a sound server, playback goes to the simulated output";
    EXPECT_FALSE(playbackWindow().has_value());

    model->library().dictationAudioRetention = DictationAudioRetention::thirtyDays;
    auto const id = keptSecond();
    model->library().toggleDictationAudioPlayback(id);
    // The window is looked up only after the queued work has run, since the toggle alone need not
    // have brought it forward.
    main.runUntilIdle();
    EXPECT_TRUE(output->isPlaying());
    auto const window = playbackWindow();
    ASSERT_TRUE(window.has_value());
    ui::Inspector page(app->scenes().graph(*window));
    EXPECT_TRUE(page.hasText(id.uuidString() + ".wav"));
    EXPECT_TRUE(page.hasText("En lecture"));
    // Advances by the full length of the recording, so it ends by itself. The same inspector then
    // has to show the new state.
    main.advance(1s);
    EXPECT_TRUE(page.hasText("Arrêté"));
}

// The desktop's sound server named but not running: the microphones and the playback go to it.
AudioPlatform unreachableSoundServer()
{
    auto platform = AudioPlatform::standard();
    // Nothing can create a socket at this path under /proc, so the server stays out of reach on
    // any Linux machine. Only the hardware is replaced; the test below checks that the playback
    // output follows it.
    platform.hardware = audio::PulseAudioHardware::connectWhenAvailable("unix:/proc/lumora-no-sound-server/native");
    return platform;
}

class PlaybackWithoutASoundServer : public PlaybackOnThePage {
protected:
    PlaybackWithoutASoundServer()
        : PlaybackOnThePage(unreachableSoundServer())
    {
    }
};

TEST_F(PlaybackWithoutASoundServer, APressedPlayThatCannotStartSaysSoAndNothingShowsAsPlaying)
{
    app->launch();
    main.advance(200ms);
    // Confirms first that the sound-server output is in use. With the simulated one, playback
    // would start and the failure below would not be tested.
    ASSERT_TRUE(std::dynamic_pointer_cast<audio::PulseAudioOutput>(model->library().dictationAudioOutput))
        << "playback goes to the sound server the microphones come from";

    model->library().dictationAudioRetention = DictationAudioRetention::thirtyDays;
    model->library().toggleDictationAudioPlayback(keptSecond());
    main.runUntilIdle();
    EXPECT_FALSE(model->library().playingDictationAudioID->has_value());
    // The expected text comes from the catalogue in the current interface language, so a change of
    // wording or language does not break the test.
    EXPECT_EQ(*model->operationMessage,
        std::optional(LocalizedCatalog::text(
            "history.row.playbackUnavailable", uiLanguageCode(), LocalizedCatalogStore::shared().catalog())));
    EXPECT_FALSE(playbackWindow().has_value()) << "nothing comes forward as playing";
}

} // namespace
} // namespace lumora
