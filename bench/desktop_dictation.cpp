// A dictation on the test desktop (Xvfb, AT-SPI, XTest, the GTK text window of the desktop tests) into the window's
// entry, with 0, 1,000 and 3,000 buttons above its fields: press to microphone (the trigger's press until the model
// records) and release to text (the trigger's release, with the last partial results still queued, until the final
// text is in the entry). The recogniser is scripted and the microphone in memory, so what is measured is the
// desktop's share. Goal: release to text within 1 s at 3,000 objects. Skips where the test desktop cannot start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/AudioPlatform.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/WindowManagerStandIn.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/ScriptedRecognizer.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/LibraryState.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr char const* finalText = "forward ten meters and then turn left at the second door";

template <typename Part>
std::unique_ptr<Part> required(std::unique_ptr<Part> part, char const* what)
{
    if (!part) {
        throw std::runtime_error(std::string("the test desktop has no ") + what);
    }
    return part;
}

// The desktop tests' dictation model on the test desktop, with a window of `buttons` buttons.
class DesktopDictationBench final : public test::DictationModelFixture {
public:
    explicit DesktopDictationBench(int buttons)
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
        , windowManager(session.display())
    {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
        ::setenv("DISPLAY", session.display().c_str(), 1);
        window.reset();
        window.setButtons(buttons);
        windowManager.activate(windowManager.windowOf(window.pid()).value());
        workspace = required(x11::X11Workspace::open(executor_, session.display()), "workspace");
        atspi = required(accessibility::AtspiAccessibility::connect(executor_), "accessibility bus");
        keyboard = required(x11::XTestSyntheticKeyboard::open(session.display()), "XTest");
        while (atspi->applicationElement(window.pid()).identity == 0) { }
        tracker = std::make_unique<ExternalApplicationTracker>(*workspace, executor_);
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        DesktopAccess const access { *workspace, *atspi, *keyboard };
        auto inserter = UniversalTextInserter::create(
            { pasteboard, *workspace, *atspi, *keyboard, layouts, executor_, notifications });
        buildDictationModel(
            { pasteboard, access, std::move(inserter), *tracker, [this] { return atspi->isProcessTrusted(); } },
            tonePlatform());
        model->dictation().recognizerOverride = &recognizer;
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->engines().localWhisperAvailable = true;
        model->library().languageMode = LanguageMode::english;
        model->shortcutMode = ShortcutMode::hold;
        executor_.runUntilIdle();
    }

    ~DesktopDictationBench() override
    {
        endDictationModel();
        window.setButtons(0);
    }

    void TestBody() override { }

    // The person clicks into the entry: the window reports the focus.
    void prepare()
    {
        window.reset();
        window.focus("view");
        window.focus("entry");
        window.sync();
        executor_.runUntilIdle();
    }

    Clock::duration pressToMicrophone()
    {
        auto const start = Clock::now();
        model->dictation().handleDictationTrigger(false);
        runUntil([&] { return *model->dictation().isRecording; }, "the microphone never started");
        return Clock::now() - start;
    }

    // Partial results come while the person speaks; the last few are still queued at the release.
    Clock::duration releaseToText()
    {
        std::string spoken;
        for (char const* word : { "forward", "ten", "meters", "and", "then", "turn", "left", "at", "the", "second" }) {
            spoken += spoken.empty() ? word : std::string(" ") + word;
            recognizer.deliverPartial(spoken);
            if (spoken.size() < 30) {
                executor_.runUntilIdle();
            }
        }
        recognizer.deliverPartial(finalText);
        auto const start = Clock::now();
        model->dictation().handleDictationTriggerRelease();
        runUntil([&] { return !*model->dictation().isRecording; }, "the recording never stopped");
        recognizer.deliverEnd();
        // The end of the dictation, not a new history entry: the history keeps one entry for repeated texts.
        runUntil(
            [&] { return *model->dictation().dictationStatus == DictationStatus {}; }, "the dictation never ended");
        auto const elapsed = Clock::now() - start;
        if (auto const text = window.state("entry").text; text.find("ten meters") == std::string::npos) {
            throw std::runtime_error("the entry holds \"" + text + "\"");
        }
        return elapsed;
    }

private:
    template <typename Condition>
    void runUntil(Condition done, char const* failure)
    {
        auto const deadline = Clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (Clock::now() > deadline) {
                throw std::runtime_error(failure);
            }
            executor_.runUntilIdle();
            std::this_thread::yield();
        }
    }

    AudioPlatform tonePlatform()
    {
        return { hardware, hardware,
            [] {
                audio::AudioFormat const format { 16000, 1, audio::SampleType::float32, true };
                return std::make_unique<audio::SourceAudioEngine>(
                    audio::GeneratedAudioSource::sine(format, 60.0, 440.0, 0.0),
                    audio::SourceAudioEngine::Pacing::realTime);
            },
            speechFramework };
    }

    test::DesktopSession& session;
    test::TextWindow& window;
    test::WindowManagerStandIn windowManager;
    appkit::Pasteboard pasteboard;
    NotificationCenter notifications;
    events::SimulatedKeyboardLayouts layouts;
    std::unique_ptr<x11::X11Workspace> workspace;
    std::unique_ptr<accessibility::AtspiAccessibility> atspi;
    std::unique_ptr<x11::XTestSyntheticKeyboard> keyboard;
    std::unique_ptr<ExternalApplicationTracker> tracker;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::ScriptedSpeechFramework> speechFramework
        = std::make_shared<speech::ScriptedSpeechFramework>();
    test::ScriptedRecognizer recognizer;
};

enum class Step { pressToMicrophone, releaseToText };

// One fixture per window size, kept while the runs of that size last: a window of 3,000 buttons takes seconds to
// build.
DesktopDictationBench& benchFor(int buttons)
{
    // The desktop first, so that it outlives the fixture at exit: the fixture's end still talks to its window.
    test::DesktopSession::shared();
    static std::unique_ptr<DesktopDictationBench> bench;
    static int size = -1;
    if (!bench || size != buttons) {
        bench.reset();
        bench = std::make_unique<DesktopDictationBench>(buttons);
        size = buttons;
    }
    return *bench;
}

void runDictations(benchmark::State& state, Step step)
{
    try {
        auto& bench = benchFor(int(state.range(0)));
        for (auto _ : state) {
            bench.prepare();
            auto const pressed = bench.pressToMicrophone();
            auto const released = bench.releaseToText();
            state.SetIterationTime(
                std::chrono::duration<double>(step == Step::pressToMicrophone ? pressed : released).count());
        }
    } catch (std::exception const& error) {
        state.SkipWithError(error.what());
    }
}

void BM_PressToMicrophone(benchmark::State& state) { runDictations(state, Step::pressToMicrophone); }
BENCHMARK(BM_PressToMicrophone)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ReleaseToText(benchmark::State& state) { runDictations(state, Step::releaseToText); }
BENCHMARK(BM_ReleaseToText)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
