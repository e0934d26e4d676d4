// A live keyboard update of a long dictation into a field of the simulated desktop: the delta, the chunking and
// the posting of the events. Goal: under 1 ms per partial result of a 2,000-character dictation.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace {

using namespace lumora;

// About 2,000 characters of dictated French, accents and an emoji included.
std::string dictation()
{
    std::string const sentence = "Alors je pense que la réunion de mercredi avec l'équipe doit parler du budget 😀 ";
    std::string text;
    while (text.size() < 2000) {
        text += sentence;
    }
    return text;
}

void BM_LiveKeyboardUpdate(benchmark::State& state)
{
    ManualClock clock;
    MainExecutor main(clock);
    appkit::SimulatedWorkspace workspace(main);
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard(workspace, fields);
    auto editor = workspace.launch({ "com.example.editor", "Editor" });
    auto const field = fields.addElement(
        editor->processIdentifier(), accessibility::SimulatedElementSpec::textField("Notes : ", { 8, 0 }));
    fields.focus(editor->processIdentifier(), field);
    workspace.activate(editor);
    auto const target = FocusedTextTarget::captureFocusedField({ workspace, fields, keyboard });

    // Two successive partials: the recogniser revises the last words and adds a few.
    auto const base = dictation();
    std::string const first = base + "et des délais";
    std::string const second = base + "et des délais du fournisseur demain matin";
    target->retypeInsertedText(first, "");
    bool forward = true;
    for (auto _ : state) {
        bool const typed
            = forward ? target->retypeInsertedText(second, first) : target->retypeInsertedText(first, second);
        benchmark::DoNotOptimize(typed);
        forward = !forward;
        state.PauseTiming();
        keyboard.clearPosted();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LiveKeyboardUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
