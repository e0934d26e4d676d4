// The synthesis text front end at realistic sizes, each beside the reference it is held against in the same run.
// - Normalising and chunking (at 510 characters) a minute of spoken text (about 150 words) and an hour (about 9,000),
//   and the worst case, the hour without a single space: "ns_per_char" should stay within 1.5x of the minute's.
// - The post-processing chain (rumble removal, a -6 dB shelf, smoothing) over an hour of 24 kHz audio, beside sox
//   running the same three filters on the same samples (raw float files in a temporary folder, its file reading and
//   writing included): the goal is no slower than sox.
// - Loading the CMU dictionary's lexicon file (written by tests/support/cmudict_lexicon.py) into the lexicon cache,
//   beside a plain nlohmann parse of the same bytes: the goal is within 1.5x of the parse.
#include "BenchFolder.hpp"

#include "engine/tts/text/AudioPostProcessor.hpp"
#include "engine/tts/text/EnglishTextNormalizer.hpp"
#include "engine/tts/text/LexiconAssetCache.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "runtime/SyncWait.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float sampleRate = 24000.0F;

// Sentences of a reading with the numbers, times and ordinals the normaliser rewrites.
std::string spokenText(int words, bool spaces)
{
    static constexpr char const* sentences[] = {
        "The meeting starts at 9:30 am in room 204, on the 3rd floor.",
        "We sold 1,250 units last quarter, up 12.5 percent from 2023.",
        "Call 007 before the 21st and ask for the 2 spare keys.",
        "Nobody expected the results, and everyone wanted to read them twice before lunch!",
        "Take the train at 6:45 pm; it reaches the city in about 40 minutes.",
    };
    std::string text;
    int count = 0;
    for (std::size_t i = 0; count < words; ++i) {
        std::string sentence = sentences[i % std::size(sentences)];
        for (char const c : sentence) {
            count += c == ' ' ? 1 : 0;
        }
        ++count;
        if (!spaces) {
            std::erase(sentence, ' ');
        }
        text += sentence;
        if (spaces) {
            text += ' ';
        }
    }
    return text;
}

void frontEnd(benchmark::State& state, int words, bool spaces)
{
    auto const text = spokenText(words, spaces);
    for (auto _ : state) {
        auto chunks = velquor::chunkTextForSynthesis(
            velquor::EnglishTextNormalizer::normalize(text), 510, velquor::synthesisBreakCharacters());
        benchmark::DoNotOptimize(chunks);
    }
    auto const characters = static_cast<double>(text.size()) * static_cast<double>(state.iterations());
    state.counters["ns_per_char"]
        = benchmark::Counter(characters * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["characters"] = static_cast<double>(text.size());
}

BENCHMARK_CAPTURE(frontEnd, minute, 150, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frontEnd, hour, 9000, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frontEnd, hour_without_spaces, 9000, false)->Unit(benchmark::kMillisecond);

std::vector<float> const& hourOfAudio()
{
    static std::vector<float> const samples = [] {
        std::vector<float> made(static_cast<std::size_t>(sampleRate) * 3600);
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0F, 0.02F);
        for (std::size_t i = 0; i < made.size(); ++i) {
            auto const t = static_cast<double>(i) / sampleRate;
            made[i] = static_cast<float>(0.3 * std::sin(2 * 3.14159265358979 * (180 + 40 * std::sin(t)) * t))
                + noise(random);
        }
        return made;
    }();
    return samples;
}

void postProcessingChain(benchmark::State& state)
{
    auto const& source = hourOfAudio();
    std::vector<float> samples;
    for (auto _ : state) {
        state.PauseTiming();
        samples = source;
        state.ResumeTiming();
        velquor::AudioPostProcessor::applyTtsPostProcessing(samples, sampleRate, -6.0F, true);
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["audio_seconds"] = 3600;
}

void soxChain(benchmark::State& state)
{
    auto const folder = lumora::bench::makeBenchFolder();
    auto const input = folder / "in.raw";
    auto const output = folder / "out.raw";
    {
        auto const& source = hourOfAudio();
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<char const*>(source.data()), static_cast<std::streamsize>(source.size() * 4));
    }
    std::string const raw = " -t raw -r 24000 -e floating-point -b 32 -c 1 ";
    std::string const command = "sox -q" + raw + "'" + input.string() + "'" + raw + "'" + output.string()
        + "' highpass -1 80 treble -6 6000 1s lowpass -1 10000";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["audio_seconds"] = 3600;
}

BENCHMARK(postProcessingChain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(soxChain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct LexiconFile {
    std::filesystem::path folder;
    std::string bytes;
};

LexiconFile const& lexiconFile()
{
    static LexiconFile const file = [] {
        LexiconFile made { lumora::bench::makeBenchFolder(), {} };
        auto const target = made.folder / velquor::LexiconAssetCache::fileName;
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "tests/support/cmudict_lexicon.py", target);
        std::ostringstream contents;
        contents << std::ifstream(target, std::ios::binary).rdbuf();
        made.bytes = std::move(contents).str();
        return made;
    }();
    return file;
}

velquor::LexiconAssetCache::TokenSet const& allSymbols()
{
    static velquor::LexiconAssetCache::TokenSet const symbols = [] {
        velquor::LexiconAssetCache::TokenSet made;
        auto const document = nlohmann::json::parse(lexiconFile().bytes);
        for (auto const& member : { "lower", "caseSensitive" }) {
            for (auto const& [word, tokens] : document.at(member).items()) {
                for (auto const& token : tokens) {
                    made.insert(token.get<std::string>());
                }
            }
        }
        return made;
    }();
    return symbols;
}

void lexiconLoad(benchmark::State& state)
{
    auto const& file = lexiconFile();
    auto const& symbols = allSymbols();
    for (auto _ : state) {
        velquor::LexiconAssetCache cache;
        lumora::syncWait(cache.ensureLoaded(file.folder, symbols));
        benchmark::DoNotOptimize(cache);
    }
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
}

void plainJsonParse(benchmark::State& state)
{
    auto const& file = lexiconFile();
    for (auto _ : state) {
        // Read whole first, as the cache reads it: a stream would slow the parse down.
        std::ostringstream contents;
        contents << std::ifstream(file.folder / velquor::LexiconAssetCache::fileName, std::ios::binary).rdbuf();
        auto document = nlohmann::json::parse(std::move(contents).str());
        benchmark::DoNotOptimize(document);
    }
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
}

BENCHMARK(lexiconLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(plainJsonParse)->Unit(benchmark::kMillisecond);

} // namespace
