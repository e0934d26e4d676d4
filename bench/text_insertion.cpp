// A 2,000-character dictation put into a field of the simulated desktop by each way the insertion knows: an
// Accessibility write, synthetic typing, and a paste that saves and restores a three-item, 1 MB pasteboard (the
// 0.8 s restore delay is not waited: the restore is flushed at once). Goal: each under 2 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "insertion/UniversalTextInserter.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace {

using namespace lumora;

// About 2,000 characters of dictated French, accents and an emoji included.
std::string insertionDictation()
{
    std::string const sentence = "Alors je pense que la réunion de mercredi avec l'équipe doit parler du budget 😀 ";
    std::string text;
    while (text.size() < 2000) {
        text += sentence;
    }
    return text;
}

// An editor in front with a focused field that the benchmark empties between rounds.
struct InsertionBench {
    ManualClock clock;
    MainExecutor main { clock };
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedKeyboardLayouts layouts;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    appkit::Pasteboard pasteboard;
    NotificationCenter notifications;
    std::shared_ptr<appkit::SimulatedApplication> editor = workspace.launch({ "com.example.editor", "Editor" });
    accessibility::Element field;

    InsertionBench()
    {
        keyboard.attachPasteboard(pasteboard, layouts);
        field = fields.addElement(editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(""));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
    }

    void emptyField()
    {
        auto& state = fields.state(field);
        state.value = std::string();
        state.selection = {};
        keyboard.clearPosted();
    }
};

void BM_InsertViaAccessibility(benchmark::State& state)
{
    InsertionBench bench;
    auto const text = insertionDictation();
    auto const target = FocusedTextTarget::captureFocusedField({ bench.workspace, bench.fields, bench.keyboard });
    for (auto _ : state) {
        benchmark::DoNotOptimize(target->writeSelectedText(text));
        state.PauseTiming();
        bench.emptyField();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertViaAccessibility)->Unit(benchmark::kMicrosecond);

void BM_InsertByTyping(benchmark::State& state)
{
    InsertionBench bench;
    auto const text = insertionDictation();
    auto const target = FocusedTextTarget::captureFocusedField({ bench.workspace, bench.fields, bench.keyboard });
    for (auto _ : state) {
        benchmark::DoNotOptimize(target->typeText(text));
        state.PauseTiming();
        bench.emptyField();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertByTyping)->Unit(benchmark::kMicrosecond);

void BM_InsertByPasteWithRestore(benchmark::State& state)
{
    InsertionBench bench;
    auto const text = insertionDictation();
    auto const inserter = UniversalTextInserter::create({ bench.pasteboard, bench.workspace, bench.fields,
        bench.keyboard, bench.layouts, bench.main, bench.notifications });
    // The user's content: text with its rich form, an image and a private type, about 1 MB together.
    std::vector<appkit::PasteboardItem> userItems(3);
    userItems[0].setData(std::string(100'000, 't'), appkit::plainTextType);
    userItems[0].setData(std::string(200'000, 'r'), appkit::rtfType);
    userItems[1].setData(std::string(600'000, 'p'), "public.png");
    userItems[2].setData(std::string(100'000, 'x'), "com.example.private");
    bench.pasteboard.clearContents();
    bench.pasteboard.writeObjects(userItems);
    for (auto _ : state) {
        benchmark::DoNotOptimize(inserter->insert(text, true, std::string("com.example.editor"), std::nullopt));
        inserter->flushPendingRestore();
        state.PauseTiming();
        bench.emptyField();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertByPasteWithRestore)->Unit(benchmark::kMicrosecond);

} // namespace
