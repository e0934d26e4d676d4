// Loading an ARPA model of the CMUdict words with 2 M bigrams beside sphinxbase's ARPA reader on the same file, in the
// same run, with "peakAboveModelMB" the resident peak while loading above what the loaded model keeps; and the CTC
// beam search (width 8, 8 candidates, the same model) over 1 and 60 minutes of 80 ms frames, whose "usPerFrame" shows
// whether a frame costs the same at minute 60 as at minute 1.
#include "engine/vocabulary/ARPALanguageModel.hpp"
#include "engine/vocabulary/CtcDecoding.hpp"

#include <benchmark/benchmark.h>

#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include "ProcessStatus.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using lumora::bench::resetPeakResident;
using lumora::bench::statusKilobytes;

constexpr std::size_t bigramCount = 2'000'000;
constexpr std::size_t width = 1025;
constexpr std::int64_t blankId = 1024;
constexpr std::size_t framesPerMinute = 750;

std::vector<std::string> const& words()
{
    static std::vector<std::string> const list = [] {
        std::vector<std::string> result;
        std::ifstream dictionary("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
        std::string line;
        while (std::getline(dictionary, line)) {
            auto const word = line.substr(0, line.find(' '));
            if (!word.empty() && word.find('(') == std::string::npos) {
                result.push_back(word);
            }
        }
        return result;
    }();
    return list;
}

// The ARPA file, written once per run into the temporary folder.
std::filesystem::path const& arpaFile()
{
    static std::filesystem::path const path = [] {
        auto file
            = std::filesystem::temp_directory_path() / ("vocabulary-decoding-" + std::to_string(::getpid()) + ".arpa");
        std::mt19937 random(5);
        std::uniform_real_distribution<float> logProb(-6.0F, -0.5F);
        auto const& list = words();
        std::uniform_int_distribution<std::size_t> pick(0, list.size() - 1);
        std::FILE* out = std::fopen(file.c_str(), "w");
        std::fprintf(out, "\\data\\\nngram 1=%zu\nngram 2=%zu\n\n\\1-grams:\n", list.size(), bigramCount);
        for (auto const& word : list) {
            std::fprintf(out, "%.4f\t%s\t%.4f\n", logProb(random), word.c_str(), logProb(random) / 4);
        }
        std::fprintf(out, "\n\\2-grams:\n");
        // Pairs in order of the first word, as ARPA writers give them; a few repeats are harmless.
        std::size_t const perWord = bigramCount / list.size() + 1;
        std::size_t written = 0;
        for (std::size_t first = 0; first < list.size() && written < bigramCount; ++first) {
            for (std::size_t k = 0; k < perWord && written < bigramCount; ++k, ++written) {
                std::fprintf(out, "%.4f\t%s %s\n", logProb(random), list[first].c_str(), list[pick(random)].c_str());
            }
        }
        std::fprintf(out, "\n\\end\\\n");
        std::fclose(out);
        return file;
    }();
    return path;
}

void BM_ArpaLoad(benchmark::State& state)
{
    auto const& file = arpaFile();
    std::size_t bigrams = 0;
    double peakAbove = 0;
    for (auto _ : state) {
        auto const before = statusKilobytes("VmRSS");
        resetPeakResident();
        std::optional model(velquor::ARPALanguageModel::load(file));
        auto const kept = statusKilobytes("VmRSS") - before;
        peakAbove = static_cast<double>(statusKilobytes("VmHWM") - before - kept) / 1024.0;
        bigrams = 0;
        for (auto const& [first, inner] : model->bigrams()) {
            bigrams += inner.size();
        }
        benchmark::DoNotOptimize(bigrams);
        model.reset();
    }
    state.counters["bigrams"] = static_cast<double>(bigrams);
    state.counters["peakAboveModelMB"] = peakAbove;
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / 1048576.0;
}
BENCHMARK(BM_ArpaLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SphinxbaseArpaRead(benchmark::State& state)
{
    auto const& file = arpaFile();
    err_set_logfp(nullptr);
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    for (auto _ : state) {
        ngram_model_t* model = ngram_model_read(nullptr, file.c_str(), NGRAM_ARPA, logmath);
        benchmark::DoNotOptimize(model);
        ngram_model_free(model);
    }
    logmath_free(logmath);
}
BENCHMARK(BM_SphinxbaseArpaRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Frames of an hour of speech: each word is a few frames of its pieces between blanks, noise elsewhere.
velquor::CtcFrames speechFrames(std::size_t frames)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-14.0F, -6.0F);
    std::uniform_int_distribution<std::int64_t> piece(0, 999);
    velquor::CtcFrames result(frames, std::vector<float>(width));
    for (std::size_t t = 0; t < frames; ++t) {
        auto& row = result[t];
        for (auto& value : row) {
            value = noise(random);
        }
        if (t % 4 == 3) {
            row[blankId] = -0.1F;
        } else {
            row[static_cast<std::size_t>(piece(random))] = -0.3F;
            row[static_cast<std::size_t>(piece(random))] = -1.5F;
        }
    }
    return result;
}

// Pieces 0..999: every third starts a word; words are CMUdict words so the model knows many of them.
velquor::CtcVocabulary const& pieces()
{
    static velquor::CtcVocabulary const vocabulary = [] {
        velquor::CtcVocabulary result;
        auto const& list = words();
        for (std::int64_t id = 0; id < 1000; ++id) {
            auto const& word = list[static_cast<std::size_t>(id) * 97 % list.size()];
            result[id] = (id % 3 == 0 ? "\u2581" : "") + word.substr(0, 3);
        }
        return result;
    }();
    return vocabulary;
}

void BM_BeamSearch(benchmark::State& state)
{
    static velquor::ARPALanguageModel const lm = velquor::ARPALanguageModel::load(arpaFile());
    auto const frames = speechFrames(static_cast<std::size_t>(state.range(0)) * framesPerMinute);
    for (auto _ : state) {
        auto text
            = velquor::ctcBeamSearch(frames, pieces(), state.range(1) != 0 ? &lm : nullptr, 8, 0.5F, 1.0F, blankId, 8);
        benchmark::DoNotOptimize(text);
    }
    state.counters["usPerFrame"] = benchmark::Counter(static_cast<double>(frames.size()) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BeamSearch)
    ->ArgsProduct({ { 1, 60 }, { 1, 0 } })
    ->ArgNames({ "minutes", "lm" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
