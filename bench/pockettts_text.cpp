// PocketTTS text chunking and voice loading at their real sizes, each against its own small case in the same run.
// Chunking (50-token budget, a SentencePiece model of 2,000 word pieces, bench/pockettts_text.py): a minute of prose
// (150 words with sentence and clause marks) and an hour of it (9,000 words), and the same word counts as one sentence
// without any mark, which falls to the word splitter. The hour rows report their time per character as a share of the
// minute row's ("of_minute"; the goal is 1.5 or less). Voice loading: a voice of 24 layers and 125 positions (24.6 MB)
// beside reading its bytes alone ("of_read"; the goal is 1.5 or less). Under load, run with
// --benchmark_repetitions=6 and compare the medians.
#include <benchmark/benchmark.h>

#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "engine/tts/pocket/SentencePieceTokenizer.hpp"
#include "platform/files/Files.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"

#include <chrono>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velquor::SentencePieceTokenizer;

constexpr std::int64_t minuteWords = 150;
constexpr std::int64_t hourWords = 9000;
constexpr int budget = 50;

class Fixture {
public:
    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    // First, so that it exists before the tokenizer is read from it.
    lumora::test::TemporaryFolder folder { "pocket-text-bench" };

    std::filesystem::path root() const { return folder.path(); }
    std::filesystem::path voiceFile() const { return folder / "constants_bin" / "deep.safetensors"; }

    SentencePieceTokenizer tokenizer;
    std::vector<std::string> words;

    // `count` words in sentences of 6 to 20 words, some with a comma, a number or an abbreviation; or, without marks,
    // all of them in one sentence.
    std::string text(std::int64_t count, bool marks) const
    {
        std::mt19937 random(11);
        std::string text;
        std::int64_t inSentence = 0;
        auto sentenceLength = 6 + random() % 15;
        for (std::int64_t index = 0; index < count; ++index) {
            auto word = words[random() % words.size()];
            if (marks && inSentence == 0) {
                word[0] = char(word[0] - 'a' + 'A');
                if (random() % 10 == 0) {
                    word = "Dr. " + word;
                }
            }
            text += word;
            ++inSentence;
            if (!marks) {
                text += ' ';
                continue;
            }
            if (std::uint64_t(inSentence) >= sentenceLength) {
                text += random() % 5 == 0 ? "? " : ". ";
                inSentence = 0;
                sentenceLength = 6 + random() % 15;
            } else if (random() % 7 == 0) {
                text += ", ";
            } else if (random() % 40 == 0) {
                text += " 3.50 ";
            } else {
                text += ' ';
            }
        }
        return text;
    }

private:
    Fixture()
        : tokenizer(prepared(folder))
    {
        for (auto const& piece : tokenizer.pieces()) {
            if (piece.piece.starts_with("\u2581") && piece.piece.size() > 4) {
                words.push_back(piece.piece.substr(3));
            }
        }
        if (words.size() < 1000) {
            throw std::runtime_error("the benchmark's tokenizer has too few words");
        }
    }

    static lumora::files::Bytes prepared(lumora::test::TemporaryFolder const& into)
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/pockettts_text.py", into.path());
        return lumora::files::readFile(into / "constants_bin" / "tokenizer.model");
    }
};

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / double(state.iterations()) : 0;
}

std::map<bool, double> minuteSecondsPerCharacter; // by marks

void chunking(benchmark::State& state, bool marks)
{
    auto const& fixture = Fixture::shared();
    auto const text = fixture.text(state.range(0), marks);
    std::size_t chunks = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto const result = velquor::PocketTtsSynthesizer::chunkText(
            text, fixture.tokenizer, budget, velquor::PocketTtsLanguage::english);
        chunks = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    auto const perCharacter = secondsPerIteration(start, state) / double(text.size());
    if (state.range(0) == minuteWords) {
        minuteSecondsPerCharacter[marks] = perCharacter;
    } else if (minuteSecondsPerCharacter[marks] > 0) {
        state.counters["of_minute"] = perCharacter / minuteSecondsPerCharacter[marks];
    }
    state.counters["characters"] = double(text.size());
    state.counters["chunks"] = double(chunks);
}

void ChunkProse(benchmark::State& state) { chunking(state, true); }
void ChunkUnmarkedSentence(benchmark::State& state) { chunking(state, false); }

double readSeconds = 0;

void ReadVoiceBytes(benchmark::State& state)
{
    auto const& fixture = Fixture::shared();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto const bytes = lumora::files::readFile(fixture.voiceFile());
        benchmark::DoNotOptimize(bytes.data());
    }
    readSeconds = secondsPerIteration(start, state);
    state.counters["bytes"] = double(std::filesystem::file_size(fixture.voiceFile()));
}

void LoadVoice(benchmark::State& state)
{
    auto const& fixture = Fixture::shared();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto const voice = velquor::PocketTtsConstantsLoader::loadVoice("deep", fixture.root());
        benchmark::DoNotOptimize(voice.cacheSnapshot->layers.data());
    }
    if (readSeconds > 0) {
        state.counters["of_read"] = secondsPerIteration(start, state) / readSeconds;
    }
}

} // namespace

BENCHMARK(ChunkProse)->Arg(minuteWords)->Arg(hourWords)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ChunkUnmarkedSentence)->Arg(minuteWords)->Arg(hourWords)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadVoiceBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LoadVoice)->Unit(benchmark::kMillisecond)->MinTime(2.0);
