// The text functions that run on every partial result of a dictation, and the word diff of the history.
// Goals: the correction pipeline on a 1,000-word French dictation with 200 aliases and 50 snippets under 10 ms,
// on 10,000 words with 2,000 aliases (a tenth of them found in the text) under 20 ms, and on each 40,000-character
// recogniser text that a pass could turn quadratic under 50 ms; echoed-hint stripping and the script guard on a
// 1,000-word partial under 0.5 ms; a word diff with a 1,200-word middle on each side under 50 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "text/DictationCorrections.hpp"
#include "text/ScriptMismatchGuard.hpp"
#include "text/SpeechHints.hpp"
#include "text/WordDiff.hpp"

namespace {

using namespace lumora;

// About 1,000 words of dictated French with fillers, repetitions, a self-correction, an address and aliases.
std::string frenchDictation()
{
    std::string const sentence = "euh alors je je pense que la réunion de mardi non plutôt mercredi avec l'équipe du "
                                 "projet cloud doit parler du budget , hum et des délais du fournisseur ! ";
    std::string const address = "écrivez à jean point dupont arobase exemple point fr pour la suite . ";
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += sentence + (i % 5 == 0 ? address : "");
    }
    return text;
}

std::map<std::string, std::string> aliases()
{
    std::map<std::string, std::string> result { { "cloud", "Claude" }, { "budget", "Budget" } };
    for (int i = 0; i < 198; ++i) {
        result.emplace("terme spécial " + std::to_string(i), "Terme" + std::to_string(i));
    }
    return result;
}

std::vector<Snippet> snippets()
{
    std::vector<Snippet> result;
    for (int i = 0; i < 50; ++i) {
        result.push_back({ UUID {}, "ma signature " + std::to_string(i), "**Jean** Dupont " + std::to_string(i) });
    }
    return result;
}

void correctionPipeline(benchmark::State& state)
{
    auto const text = frenchDictation();
    auto const aliasMap = aliases();
    auto const snippetList = snippets();
    for (auto _ : state) {
        auto result = applyDictationCorrections(text, true, aliasMap, snippetList, "fr-FR");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(correctionPipeline)->Unit(benchmark::kMillisecond);

// 10,000 words of dictated English and French; every tenth of 2,000 aliases is spoken somewhere in it.
void correctionPipelineWithManyAliases(benchmark::State& state)
{
    std::map<std::string, std::string> aliasMap;
    for (int i = 0; i < 2000; ++i) {
        aliasMap.emplace("spoken form " + std::to_string(i), "Term" + std::to_string(i));
    }
    std::string text;
    for (int words = 0, sentence = 0; words < 10000; words += 20, ++sentence) {
        text += "Le projet avance bien et nous devons revoir le budget avec l'équipe, then we ship spoken form "
            + std::to_string((sentence * 10) % 2000) + " next week. ";
    }
    for (auto _ : state) {
        auto result = applyDictationCorrections(text, true, aliasMap, {}, "fr-FR");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(correctionPipelineWithManyAliases)->Unit(benchmark::kMillisecond);

// Recogniser texts of 40,000 characters on which a backtracking pattern or a rescan per word would cost
// seconds.
std::string pathologicalText(int kind)
{
    std::string text = "mot";
    switch (kind) {
    case 0: // spaces after a line feed
        text += "\n";
        text.append(40000, ' ');
        break;
    case 1: // no-break spaces
        for (int i = 0; i < 40000; ++i) {
            text += "\u00a0";
        }
        break;
    default: // a spoken dot between every two words, all different
        for (int i = 0; text.size() < 40000; ++i) {
            text += " point mot" + std::to_string(i);
        }
        break;
    }
    return text + " fin";
}

void correctionPipelineOnPathologicalText(benchmark::State& state)
{
    auto const text = pathologicalText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = applyDictationCorrections(text, true, {}, {}, "fr-FR");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::array { "spaces after a line feed", "no-break spaces", "mot point mot" }[state.range(0)]);
}
BENCHMARK(correctionPipelineOnPathologicalText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void hintStripperAndScriptGuard(benchmark::State& state)
{
    std::vector<std::string> hints;
    for (int i = 0; i < 100; ++i) {
        hints.push_back("Terme" + std::to_string(i));
    }
    std::string partial = "Terme0 Terme1 Terme2 Terme3 Terme4 Terme5 Terme6 Terme7 Terme8 ";
    for (int i = 0; i < 991; ++i) {
        partial += (i % 50 == 7) ? "мир " : "mot ";
    }
    for (auto _ : state) {
        auto stripped = stripEchoedSpeechHints(partial, hints);
        auto foreign = ScriptMismatchGuard::isForeignScriptTranscript(stripped, "fr-FR");
        auto cleaned = ScriptMismatchGuard::removingForeignScriptRuns(stripped, "fr-FR");
        benchmark::DoNotOptimize(foreign);
        benchmark::DoNotOptimize(cleaned);
    }
}
BENCHMARK(hintStripperAndScriptGuard)->Unit(benchmark::kMicrosecond);

void wordDiff(benchmark::State& state)
{
    std::string earlier = "Début commun du texte. ";
    std::string later = earlier;
    for (int i = 0; i < 1200; ++i) {
        earlier += "mot" + std::to_string(i % 97) + " ";
        later += "mot" + std::to_string((i * 7) % 101) + " ";
    }
    earlier += "Fin commune.";
    later += "Fin commune.";
    for (auto _ : state) {
        auto segments = WordDiff::segments(earlier, later);
        benchmark::DoNotOptimize(segments);
    }
}
BENCHMARK(wordDiff)->Unit(benchmark::kMillisecond);

} // namespace
