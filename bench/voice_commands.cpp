// Voice commands and spoken references. Goals: `VoiceCommand::parse` on a 30-word partial with developer mode and
// the command scope on under 50 µs; the spoken references of one instruction against a snapshot of 200 open files
// and 500 symbols under 20 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "text/DeveloperContextSnapshot.hpp"
#include "text/VoiceCommand.hpp"

namespace {

using namespace lumora;

// Ordinary dictation: no command, so every table and pattern is tried.
std::string const partial = "alors je pense que la réunion de mardi avec l'équipe du projet doit parler du budget "
                            "des délais et du fournisseur avant la fin du mois prochain sans faute";

void BM_ParsePartial(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(VoiceCommand::parse(partial, LanguageMode::automatic, true, true, false));
    }
}
BENCHMARK(BM_ParsePartial)->Unit(benchmark::kMicrosecond);

void BM_ParseIdentifierCommand(benchmark::State& state)
{
    std::string const command = "en camel case nombre total de lignes du fichier courant";
    for (auto _ : state) {
        benchmark::DoNotOptimize(VoiceCommand::parse(command, LanguageMode::automatic, true, true, false));
    }
}
BENCHMARK(BM_ParseIdentifierCommand)->Unit(benchmark::kMicrosecond);

DeveloperContextSnapshot largeSnapshot()
{
    DeveloperContextSnapshot snapshot;
    snapshot.activeFile = "src/app/main.ts";
    for (int i = 0; i < 200; ++i) {
        snapshot.openFiles.push_back("src/module" + std::to_string(i % 40) + "/file_" + std::to_string(i) + ".ts");
    }
    for (int i = 0; i < 500; ++i) {
        snapshot.symbols.push_back({ "handleEvent" + std::to_string(i), "function",
            "src/module" + std::to_string(i % 40) + "/file_" + std::to_string(i % 200) + ".ts" });
    }
    return snapshot;
}

void BM_ResolveReferences(benchmark::State& state)
{
    auto const snapshot = largeSnapshot();
    std::string const instruction
        = "explique arobase file 17 point ts puis renomme symbole handleEvent42 et compare at file_120.ts avec le "
          "symbole handleEvent7";
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot.resolveSpokenReferences(instruction));
    }
}
BENCHMARK(BM_ResolveReferences)->Unit(benchmark::kMillisecond);

} // namespace
