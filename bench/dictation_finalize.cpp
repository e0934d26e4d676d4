// From the recogniser's final result to the text in a field of the simulated desktop: the end handler of the
// session, the end of recognition on the main actor and the finalisation (history, usage events) with the insertion
// by an Accessibility write, by the inserter's paste (no field captured), and by completing text written live. The
// 0.8 s pasteboard restore is flushed outside the timing. Goal: each under 10 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/DictationStatus.hpp"
#include "app/LumoraModel.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/LibraryState.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace {

using namespace lumora;

// A recogniser that keeps the end handler of its session for the benchmark to call.
class FinalResultRecognizer final : public SpeechRecognitionProvider {
public:
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return formats_; }
    std::exception_ptr audioUnavailableError() const override
    {
        return std::make_exception_ptr(std::runtime_error("unavailable"));
    }
    void append(DictationAudioFrame const&) override { }
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler onEnd) override
    {
        onEnd_ = std::move(onEnd);
    }
    void stop() override { }
    void cancel() override { }

    void deliverEnd() const { onEnd_(RecognitionOutcome::success()); }

private:
    std::string identifier_ = "bench";
    DictationAudioFormats formats_;
    EndHandler onEnd_;
};

// About 300 characters of dictated French.
std::string finalText()
{
    std::string const sentence = "Alors je pense que la réunion de mercredi doit parler du budget. ";
    std::string text;
    while (text.size() < 300) {
        text += sentence;
    }
    return text;
}

struct FinalizeBench {
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedKeyboardLayouts layouts;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    appkit::Pasteboard pasteboard;
    NotificationCenter notifications;
    std::shared_ptr<UniversalTextInserter> inserter;
    std::shared_ptr<appkit::SimulatedApplication> editor = workspace.launch({ "com.example.editor", "Editor" });
    accessibility::Element field;
    std::unique_ptr<LumoraModel> model;
    FinalResultRecognizer recognizer;

    FinalizeBench()
    {
        keyboard.attachPasteboard(pasteboard, layouts);
        inserter
            = UniversalTextInserter::create({ pasteboard, workspace, fields, keyboard, layouts, main, notifications });
        field = fields.addElement(editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(""));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
        LumoraModel::Services services { defaults, main, [] { return true; } };
        services.pasteboard = &pasteboard;
        model = std::make_unique<LumoraModel>(services, nullptr, nullptr, LocalUsageStore(defaults), nullptr);
        model->insertion().insertionDesktop
            = std::make_shared<InsertionDesktop>(InsertionDesktop { { workspace, fields, keyboard }, inserter });
        model->dictationSoundsEnabled = false;
    }

    // A recording with `live` already written into the field (when capturing one), then stopped: what is left is
    // the recogniser's end.
    void prepare(bool captureField, std::string const& live)
    {
        auto& state = fields.state(field);
        state.value = std::string();
        state.selection = {};
        keyboard.clearPosted();
        model->library().history = std::vector<Transcript> {};
        if (captureField) {
            model->insertion().focusedTextTarget
                = FocusedTextTarget::captureFocusedField({ workspace, fields, keyboard });
            state.value = live;
            state.selection = { std::int64_t(live.size()), 0 };
            model->insertion().liveInsertedText = live;
        }
        model->dictation().targetApplication = FocusedApplication { "Editor", "com.example.editor" };
        model->dictation().transcript = finalText();
        model->dictation().rawTranscript = finalText();
        model->dictation().activeRecognizer = &recognizer;
        model->dictation().dictationGeneration += 1;
        auto const generation = model->dictation().dictationGeneration;
        LumoraModel* const target = model.get();
        recognizer.start({}, {}, {}, [target, generation](RecognitionOutcome outcome) {
            target->dictation().receiveRecognitionEnd(std::move(outcome), generation);
        });
        model->dictation().isRecording = true;
        model->dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::recording);
        model->dictation().stopDictation();
    }

    void finish()
    {
        recognizer.deliverEnd();
        main.runUntilIdle();
    }

    void settle(benchmark::State& state)
    {
        inserter->flushPendingRestore();
        if (fields.state(field).value.value_or("").empty() && !pasteboard.string()) {
            state.SkipWithError("the final text did not arrive");
        }
    }
};

void runFinalize(benchmark::State& state, bool captureField, std::string const& live)
{
    FinalizeBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.prepare(captureField, live);
        state.ResumeTiming();
        bench.finish();
        state.PauseTiming();
        bench.settle(state);
        state.ResumeTiming();
    }
}

void BM_FinalResultToAccessibilityWrite(benchmark::State& state) { runFinalize(state, true, {}); }
BENCHMARK(BM_FinalResultToAccessibilityWrite)->Unit(benchmark::kMicrosecond);

void BM_FinalResultToPaste(benchmark::State& state) { runFinalize(state, false, {}); }
BENCHMARK(BM_FinalResultToPaste)->Unit(benchmark::kMicrosecond);

void BM_FinalResultToLiveCompletion(benchmark::State& state)
{
    auto const text = finalText();
    runFinalize(state, true, text.substr(0, text.size() - 20));
}
BENCHMARK(BM_FinalResultToLiveCompletion)->Unit(benchmark::kMicrosecond);

} // namespace
