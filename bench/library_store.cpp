// Loading and saving a library document with a full history of 10,000 entries.
#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "library/LocalLibraryStore.hpp"
#include "platform/text/UUID.hpp"

namespace {

using namespace lumora;

// Builds one large payload in memory and times three things on it: saving it through the store,
// loading it back, and encoding it without the store. The benchmarks share one fixture, made on
// first use and fetched before each timed loop, so building the payload and folder is not
// measured.
LibraryPayload largeLibrary()
{
    LibraryPayload payload;
    auto const start = std::chrono::sys_days { std::chrono::year { 2025 } / 1 / 1 };
    for (int i = 0; i < 10'000; ++i) {
        Transcript entry;
        entry.id = UUID::random();
        // Entries lie 37 s apart, so the dates are distinct and rising: the last, i = 9,999, falls
        // 369,963 s (about 4.3 days) after the start. The extra 250 ms gives each date a
        // fractional second.
        entry.date = start + std::chrono::seconds(i * 37) + std::chrono::milliseconds(250);
        entry.text
            = "Compte rendu de la réunion numéro " + std::to_string(i) + " : décisions, suivi et prochaines étapes.";
        entry.rawText = "compte rendu de la reunion numero " + std::to_string(i);
        entry.duration = 12;
        entry.targetApplication = FocusedApplication { "Notes", "com.example.notes" };
        entry.insertionResult = "insertedViaAccessibility";
        entry.language = "fr-FR";
        entry.provider = "localWhisper";
        payload.history.push_back(std::move(entry));
    }
    for (int i = 0; i < 500; ++i) {
        payload.dictionaryWords.push_back("Terme" + std::to_string(i));
    }
    payload.dictionaryAliases.emplace();
    payload.languageMode = LanguageMode::french;
    return payload;
}

struct Fixture {
    // Must stay above the store, because members are initialised in declaration order and the
    // store is opened in this folder.
    std::filesystem::path folder = bench::makeBenchFolder();
    LocalLibraryStore store = LocalLibraryStore::inDirectory(folder);
    LibraryPayload payload = largeLibrary();

    ~Fixture()
    {
        // With an error code, a failed removal is not thrown; an exception leaving a destructor
        // would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void BM_SaveLibrary(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        f.store.save(f.payload);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.store.fileURL()));
}
BENCHMARK(BM_SaveLibrary)->Unit(benchmark::kMillisecond);

void BM_LoadLibrary(benchmark::State& state)
{
    auto& f = fixture();
    // Saved here, outside the timing, so that loading has a file even when a filter runs this
    // benchmark alone.
    f.store.save(f.payload);
    for (auto _ : state) {
        auto result = f.store.load(std::chrono::system_clock::time_point {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond);

void BM_EncodeLibrary(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeLibraryPayload(f.payload));
    }
}
BENCHMARK(BM_EncodeLibrary)->Unit(benchmark::kMillisecond);

} // namespace
