// What personal sync pays to describe the library: the list of local resources over 5,000 and 10,000 dictionary
// words, each with a spoken form (a list that grows linearly keeps the 10,000 run within about twice the 5,000 one),
// with plain and with accented words (whose case folding goes through ICU); and the fingerprints of 10,000 payloads
// beside SHA-256 over the same joined bytes alone, with ASCII keys (the library's own) and with accented extra keys
// (which the fingerprint orders by their canonical form).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "library/LibraryState.hpp"
#include "platform/crypto/Sha256.hpp"
#include "sync/LocalPersonalSyncResources.hpp"
#include "sync/PersonalSyncFingerprint.hpp"

namespace {

using namespace lumora;

// The page benchmarks' model, without stores on disk.
struct LibraryBench : bench::PageBench {
    explicit LibraryBench(int words, bool accented)
    {
        std::vector<std::string> written;
        std::map<std::string, std::string> aliases;
        for (int i = 0; i < words; ++i) {
            auto word = (accented ? std::string("Équipe-Ørsted-") : std::string("Kubernetes-")) + std::to_string(i);
            // Stored in small letters: the word is found ignoring case.
            aliases.emplace("prononcé " + std::to_string(i),
                accented ? "équipe-ørsted-" + std::to_string(i) : "kubernetes-" + std::to_string(i));
            written.push_back(std::move(word));
        }
        model->library().languageMode = LanguageMode::french;
        model->library().dictionaryWords = std::move(written);
        model->library().dictionaryAliases = std::move(aliases);
    }
};

void BM_ResourceList(benchmark::State& state)
{
    LibraryBench bench(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        auto list = localPersonalSyncResources(bench.model->library());
        benchmark::DoNotOptimize(list);
    }
    state.counters["words"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ResourceList)
    ->ArgNames({ "words", "accented" })
    ->Args({ 5'000, 0 })
    ->Args({ 10'000, 0 })
    ->Args({ 5'000, 1 })
    ->Args({ 10'000, 1 })
    ->Unit(benchmark::kMillisecond);

// 10,000 note payloads of about 300 bytes, as the list holds them.
std::vector<PersonalSyncPayload> payloads(bool accentedKeys)
{
    std::vector<PersonalSyncPayload> found;
    for (int i = 0; i < 10'000; ++i) {
        PersonalSyncPayload payload { { "id", "5e0f7b2a-9c1d-4e3f-8a7b-" + std::to_string(100'000'000'000 + i) },
            { "title", "Note " + std::to_string(i) },
            { "text", "Acheter du lait, du pain et des œufs pour la semaine, puis appeler l’équipe." },
            { "updated_at", "2024-03-05T14:07:09Z" } };
        payload.emplace(accentedKeys ? "écrit_par" : "written_by", "Ana");
        payload.emplace(accentedKeys ? "couleur_préférée" : "colour", "bleu");
        found.push_back(std::move(payload));
    }
    return found;
}

void BM_Fingerprints(benchmark::State& state)
{
    auto const all = payloads(state.range(0) != 0);
    for (auto _ : state) {
        for (auto const& payload : all) {
            benchmark::DoNotOptimize(personalSyncFingerprint(payload));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_Fingerprints)->ArgName("accentedKeys")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: the digests of the very texts the fingerprints hash, joined beforehand.
void BM_Sha256OfTheSameBytes(benchmark::State& state)
{
    std::vector<std::string> joined;
    for (auto const& payload : payloads(state.range(0) != 0)) {
        std::string text;
        for (auto const& [key, value] : payload) {
            text += (text.empty() ? "" : "\x1f") + key + "=" + value;
        }
        joined.push_back(std::move(text));
    }
    for (auto _ : state) {
        for (auto const& text : joined) {
            benchmark::DoNotOptimize(crypto::Sha256::hexDigest(text));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * joined.size()));
}
BENCHMARK(BM_Sha256OfTheSameBytes)->ArgName("accentedKeys")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
