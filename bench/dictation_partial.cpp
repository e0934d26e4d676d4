// One partial result of a 300-, 1,000- and 3,000-word dictation, from the recogniser's text to the field of the
// simulated desktop: filters, command checks, spoken-text processing and the live replacement of what the previous
// partial wrote; alone, and with a library of 200 aliases and 20 snippets. Beside it, in the same run, one canonical
// composition of the same text: a linear pass the partial's time is read against, whatever the machine's load. Goal:
// under 3 ms at 3,000 words, growing no faster than the text.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace {

using namespace lumora;

// `words` - 1 words of dictated French and one more, which differs between two consecutive partials.
std::string dictationOfWords(int words, std::string const& lastWord)
{
    std::string const sentence = "alors je pense que la réunion de mercredi avec l'équipe doit parler du budget ";
    std::string text;
    int written = 0;
    while (written < words - 1) {
        for (std::size_t at = 0; at < sentence.size() && written < words - 1;) {
            auto const space = sentence.find(' ', at);
            text.append(sentence, at, space - at + 1);
            at = space + 1;
            ++written;
        }
    }
    return text + lastWord;
}

struct PartialBench {
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    std::shared_ptr<appkit::SimulatedApplication> editor = workspace.launch({ "com.example.editor", "Editor" });
    std::unique_ptr<LumoraModel> model;

    PartialBench()
    {
        auto const field = fields.addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField("Compte rendu :"));
        fields.state(field).selection = { 14, 0 };
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
        model = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, main, [] { return true; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
        model->insertion().focusedTextTarget = FocusedTextTarget::captureFocusedField({ workspace, fields, keyboard });
        model->dictation().dictationGeneration = 1;
    }
};

// Two partials that differ in their last word, one after the other.
void timePartials(benchmark::State& state, PartialBench& bench)
{
    auto const words = static_cast<int>(state.range(0));
    std::string const partials[] = { dictationOfWords(words, "fin"), dictationOfWords(words, "finale") };
    bench.model->dictation().receivePartialTranscript(partials[1], 1);
    std::size_t round = 0;
    for (auto _ : state) {
        bench.model->dictation().receivePartialTranscript(partials[round++ % 2], 1);
    }
    if (bench.model->insertion().liveInsertedText.empty() || bench.model->insertion().liveInsertionUnavailable) {
        state.SkipWithError("the partial was not written live");
    }
}

void BM_PartialWithLiveInsertion(benchmark::State& state)
{
    PartialBench bench;
    timePartials(state, bench);
}
BENCHMARK(BM_PartialWithLiveInsertion)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// The same with the aliases and snippets of a busy library: names of the person's trade, none of them in the text.
void BM_PartialWithAliasesAndSnippets(benchmark::State& state)
{
    PartialBench bench;
    std::map<std::string, std::string> aliases;
    for (int i = 0; i < 200; ++i) {
        aliases.emplace("orvalin " + std::to_string(i), "Orvalin" + std::to_string(i));
    }
    bench.model->library().dictionaryAliases = aliases;
    std::vector<Snippet> snippets;
    for (int i = 0; i < 20; ++i) {
        snippets.push_back({ UUID::random(), "ma signature " + std::to_string(i), "Jean Dupont " + std::to_string(i) });
    }
    bench.model->library().snippets = snippets;
    timePartials(state, bench);
}
BENCHMARK(BM_PartialWithAliasesAndSnippets)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// The baseline: one canonical composition of the same text.
void BM_BaselineCompositionOfTheText(benchmark::State& state)
{
    auto const text = dictationOfWords(static_cast<int>(state.range(0)), "fin");
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::nfc(text));
    }
}
BENCHMARK(BM_BaselineCompositionOfTheText)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace
