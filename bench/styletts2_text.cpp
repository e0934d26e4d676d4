// StyleTTS2 text to speech through the manager, on the random-weight stages of the real interface that
// styletts2_pipeline.py writes (with its 64, 128 and 256 buckets): an English paragraph with numbers, spoken in the
// style of a 10 s reference recording (librivox clips through sox), the CMUdict lexicon loaded, the reference mel and
// the phonemizer included. Beside it, the runtime's own C API makes the same eight predictions per chunk in the same
// run (StyleTTS2RuntimeReference.hpp), for the manager's chunks' ids and the recording's mel: the reference. The text
// row reports its time as a share of the reference's ("of_runtime"; the goal is 1.15 or less) and its real-time
// factor ("rtf"). The memory row speaks one short text over a five- and a ten-minute reference and reports the growth
// of the resident set's high-water mark over each call, and the ten minutes' as a share of the five's
// ("of_five_minutes"; the goal is 2.1 or less). Under load, run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Manager.hpp"
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "engine/tts/text/LexiconAssetCache.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"
#include "StyleTTS2RuntimeReference.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char const* paragraph
    = "At 7:45 in the morning the two sisters walked 3.5 miles along the river, past the 12 old houses of the village. "
      "The elder said that in 1811 their father had left them very little, and that the cottage would cost 40 pounds "
      "a year. Her sister laughed, and answered that a small house with a garden was all she wanted, if only the "
      "winter were not so long and the roads so muddy in March.";

constexpr char const* clips[] = {
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
};

velquor::StyleTTS2Phonemizer::WordModel noWordModel()
{
    return [](std::string const&) -> std::optional<std::vector<std::string>> { return std::nullopt; };
}

void run(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

struct Fixture {
    lumora::test::TemporaryFolder folder { "styletts2-text-bench" };
    lumora::ThreadPool pool { 1 };
    std::unique_ptr<velquor::StyleTTS2Manager> manager;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    fs::path reference(char const* name) const { return folder.path() / name; }

    // The manager's front end over the same lexicon, for the reference's chunks and the phonemes row.
    std::unique_ptr<velquor::StyleTTS2Phonemizer const> phonemizer;

private:
    Fixture()
    {
        ::setenv("HOME", folder.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        fs::path const source(LUMORA_SOURCE_DIR);
        lumora::bench::runModelScript(source / "bench/styletts2_pipeline.py", folder.path());
        auto const kokoro = folder.path() / "cache/velquor/Models/kokoro";
        fs::create_directories(kokoro / "G2PEncoder.mlmodelc");
        fs::create_directories(kokoro / "G2PDecoder.mlmodelc");
        std::ofstream(kokoro / "g2p_vocab.json") << "{}";
        lumora::bench::runModelScript(source / "tests/support/cmudict_lexicon.py", kokoro / "us_lexicon_cache.json");
        std::string const inputs = std::string("'") + clips[0] + "' '" + clips[1] + "'";
        run("sox " + inputs + " -r 24000 '" + reference("ten_seconds.wav").string() + "' trim 0 10");
        run("sox " + inputs + " -r 24000 '" + reference("five_minutes.wav").string() + "' repeat 30 trim 0 300");
        run("sox " + inputs + " -r 24000 '" + reference("ten_minutes.wav").string() + "' repeat 60 trim 0 600");
        // Every word of the paragraph is in the lexicon; a word that were not would pass as its letters.
        manager = std::make_unique<velquor::StyleTTS2Manager>(
            pool, folder.path(), lumora::coreml::MLComputeUnits::cpuOnly, noWordModel());
        lumora::syncWait(manager->initialize());
        velquor::LexiconAssetCache cache;
        velquor::LexiconAssetCache::TokenSet tokens;
        for (auto const& [symbol, id] : velquor::StyleTTS2TextCleaner::dictionary()) {
            tokens.insert(symbol);
        }
        lumora::syncWait(cache.ensureLoaded(kokoro, tokens));
        auto lexicons = cache.lexicons();
        phonemizer = std::make_unique<velquor::StyleTTS2Phonemizer const>(
            std::move(lexicons.word), std::move(lexicons.caseSensitive), noWordModel());
    }
};

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

std::atomic<double> runtimeSeconds { 0 };

void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    lumora::bench::StyleTTS2RuntimeReference reference(fixture.folder.path() / "styletts2", { 64, 128, 256 });
    auto const mel = fixture.manager->referenceMel(fixture.reference("ten_seconds.wav"));
    // The chunks the manager speaks, from a phonemizer over the same lexicon.
    auto const phonemes = fixture.phonemizer->phonemize(paragraph);
    std::vector<std::vector<std::int32_t>> passes;
    for (auto const& chunk : velquor::chunkTextForSynthesis(
             phonemes, velquor::StyleTTS2Constants::maxPhonemeChunkChars, velquor::defaultChunkBreakCharacters())) {
        passes.push_back(velquor::StyleTTS2TextCleaner::encode(chunk, true));
    }
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto const& ids : passes) {
            checksum += reference.pass(ids, mel.mel, mel.frames);
        }
    }
    runtimeSeconds = secondsPerIteration(start, state);
    state.counters["chunks"] = static_cast<double>(passes.size());
    benchmark::DoNotOptimize(checksum);
}

void ManagerText(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto const reference = fixture.reference("ten_seconds.wav");
    std::size_t samples = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        samples = lumora::syncWait(fixture.manager->synthesize(paragraph, reference)).size();
    }
    auto const seconds = secondsPerIteration(start, state);
    state.counters["of_runtime"] = runtimeSeconds > 0 ? seconds / runtimeSeconds : 0;
    state.counters["rtf"] = samples ? seconds / (static_cast<double>(samples) / 24000.0) : 0;
    state.counters["audio_s"] = static_cast<double>(samples) / 24000.0;
}

// What the manager adds before the stages: the recording read and its mel, and the paragraph's phonemes.
void ReferenceMel(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto const reference = fixture.reference("ten_seconds.wav");
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.manager->referenceMel(reference).frames);
    }
}

void Phonemes(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.phonemizer->phonemize(paragraph).size());
    }
}

// The growth of the resident set's high-water mark while one short text is spoken over `reference`, in MB. Freed
// blocks go back to the kernel first, so that each measurement starts from what is really in use.
double peakMegabytes(Fixture& fixture, fs::path const& reference)
{
    malloc_trim(0);
    lumora::bench::resetPeakResident();
    auto const before = lumora::bench::statusKilobytes("VmRSS");
    auto const samples = lumora::syncWait(fixture.manager->synthesize("The cottage was small.", reference));
    benchmark::DoNotOptimize(samples.data());
    return static_cast<double>(lumora::bench::statusKilobytes("VmHWM") - before) / 1024.0;
}

void LongReferencePeak(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    double five = 0;
    double ten = 0;
    for (auto _ : state) {
        five = peakMegabytes(fixture, fixture.reference("five_minutes.wav"));
        ten = peakMegabytes(fixture, fixture.reference("ten_minutes.wav"));
    }
    state.counters["five_minutes_mb"] = five;
    state.counters["ten_minutes_mb"] = ten;
    state.counters["of_five_minutes"] = five > 0 ? ten / five : 0;
}

BENCHMARK(RuntimeOwnCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ManagerText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferenceMel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Phonemes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LongReferencePeak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
