// From the recogniser's final result to the text in a field of the simulated desktop: the end handler of the
// session, the end of recognition on the main actor and the finalisation (history, usage events) with the insertion
// by an Accessibility write, by the inserter's paste (no field captured), and by completing text written live. The
// stores are the application's own on disk: the library document, the dictation-audio folder and file-backed
// defaults holding a usage log at its cap, with a history of 0 or 2,000 entries. The 0.8 s pasteboard restore is
// flushed outside the timing, and so is the disk work the finalisation leaves to other threads (as a quit flushes
// it). CPU time is the main thread's. Goal: each under 10 ms at 2,000 entries. Beside them, in the same run, the
// library written on the main thread and a usage event added by rewriting the whole list, as both were before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFolder.hpp"
#include "app/DictationStatus.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/text/UUID.hpp"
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

// A history of `count` earlier dictations, newest first.
std::vector<Transcript> earlierDictations(int count, Date now)
{
    std::vector<Transcript> entries;
    for (int i = 0; i < count; ++i) {
        Transcript entry;
        entry.id = UUID::random();
        entry.date = now - std::chrono::minutes(i + 1);
        entry.text = "Compte rendu de la réunion numéro " + std::to_string(i)
            + " : décisions, suivi et prochaines "
              "étapes pour l’équipe.";
        entry.rawText = "compte rendu de la reunion numero " + std::to_string(i);
        entry.duration = 12;
        entry.targetApplication = FocusedApplication { "Notes", "com.example.notes" };
        entry.insertionResult = "insertedViaAccessibility";
        entry.language = "fr-FR";
        entry.provider = "localWhisper";
        entries.push_back(std::move(entry));
    }
    return entries;
}

struct Folder {
    std::filesystem::path path = bench::makeBenchFolder();
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

struct FinalizeBench {
    Folder folder;
    ManualClock clock;
    MainExecutor main { clock };
    std::unique_ptr<FileUserDefaults> fileDefaults = FileUserDefaults::load(folder.path / "defaults.json");
    UserDefaults& defaults = *fileDefaults;
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedKeyboardLayouts layouts;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    appkit::Pasteboard pasteboard;
    NotificationCenter notifications;
    std::shared_ptr<UniversalTextInserter> inserter;
    std::shared_ptr<appkit::SimulatedApplication> editor = workspace.launch({ "com.example.editor", "Editor" });
    accessibility::Element field;
    std::vector<Transcript> earlier;
    std::unique_ptr<LumoraModel> model;
    FinalResultRecognizer recognizer;

    FinalizeBench(int historyEntries, bool backgroundSaves)
        : earlier(earlierDictations(historyEntries, clock.now()))
    {
        keyboard.attachPasteboard(pasteboard, layouts);
        inserter
            = UniversalTextInserter::create({ pasteboard, workspace, fields, keyboard, layouts, main, notifications });
        field = fields.addElement(editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(""));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
        LumoraModel::Services services { defaults, main, [] { return true; } };
        services.pasteboard = &pasteboard;
        auto const application = folder.path / "Lumora";
        LocalUsageStore usage(defaults);
        std::vector<LocalUsageEvent> events;
        for (std::size_t i = 0; i < LocalUsageStore::maximumEvents; ++i) {
            events.push_back(LocalUsageEvent::make(LocalUsageEvent::Kind::dictationFinished, clock.now(), "pasted"));
        }
        usage.saveEvents(events);
        model = std::make_unique<LumoraModel>(services,
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(application)), nullptr, usage,
            std::make_shared<DictationAudioStore>(application));
        model->library().loadLibrary();
        if (backgroundSaves) {
            model->library().writeLibraryInBackground(); // as the application does
        }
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
        model->library().history = earlier;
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
        model->library().flushLibrarySaves();
        main.runUntilIdle();
        if (fields.state(field).value.value_or("").empty() && !pasteboard.string()) {
            state.SkipWithError("the final text did not arrive");
        }
    }
};

// History entries, and whether the library is written in the background (1, as the application does) or on the main
// thread (0, as before: the library's share of the earlier cost).
void historyAndSaves(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({ "entries", "background" })->Args({ 0, 1 })->Args({ 2000, 1 })->Args({ 2000, 0 });
}

void runFinalize(benchmark::State& state, bool captureField, std::string const& live)
{
    FinalizeBench bench(static_cast<int>(state.range(0)), state.range(1) != 0);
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
BENCHMARK(BM_FinalResultToAccessibilityWrite)->Apply(historyAndSaves)->Unit(benchmark::kMicrosecond);

void BM_FinalResultToPaste(benchmark::State& state) { runFinalize(state, false, {}); }
BENCHMARK(BM_FinalResultToPaste)->Apply(historyAndSaves)->Unit(benchmark::kMicrosecond);

void BM_FinalResultToLiveCompletion(benchmark::State& state)
{
    auto const text = finalText();
    runFinalize(state, true, text.substr(0, text.size() - 20));
}
BENCHMARK(BM_FinalResultToLiveCompletion)->Apply(historyAndSaves)->Unit(benchmark::kMicrosecond);

// One usage event added to a log at its cap in file-backed defaults: as the finalisation adds two, and beside it the
// read, decode, encode and write of the whole list that each addition did before.
void BM_UsageEventAppend(benchmark::State& state)
{
    Folder folder;
    auto defaults = FileUserDefaults::load(folder.path / "defaults.json");
    LocalUsageStore const usage(*defaults);
    auto const now = std::chrono::system_clock::now();
    std::vector<LocalUsageEvent> events;
    for (std::size_t i = 0; i < LocalUsageStore::maximumEvents; ++i) {
        events.push_back(LocalUsageEvent::make(LocalUsageEvent::Kind::dictationFinished, now, "pasted"));
    }
    usage.saveEvents(events);
    bool const wholeList = state.range(0) == 0;
    for (auto _ : state) {
        auto event = LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, now, "pasted");
        if (wholeList) {
            auto stored = usage.loadEvents();
            stored.push_back(std::move(event));
            LocalUsageStore::applyCap(stored);
            usage.saveEvents(stored);
        } else {
            usage.append(std::move(event));
        }
    }
}
BENCHMARK(BM_UsageEventAppend)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
