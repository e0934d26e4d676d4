// The Mandarin text front end at realistic sizes, each beside its reference in the same run.
// - Segmenting the Han runs of 1 MB of the fixture's sentences with the HMM over python3-jieba's converted tables,
//   beside the Python decoder of the tests (bench/mandarin_text.py) on the same runs and tables: "times_faster" is
//   the Python decoding's time over ours; the goal is at least 10.
// - Normalising numbers in 100 KB and 10 MB of the fixture's sentences, and in the worst case, digits only:
//   "ns_per_byte" of 10 MB should stay within 1.2x of 100 KB's.
#include "BenchFolder.hpp"

#include "engine/tts/mandarin/MandarinJiebaHmm.hpp"
#include "engine/tts/mandarin/MandarinNumberNormalizer.hpp"
#include "platform/text/RegularExpression.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::filesystem::path sourceTree() { return LUMORA_SOURCE_DIR; }

std::string fixtureText()
{
    std::ifstream in(sourceTree() / "tests/fixtures/mandarin/sentences.txt", std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// The fixture repeated to `bytes` (cut at a line end), or as many ASCII digits.
std::string text(std::size_t bytes, bool digitsOnly)
{
    if (digitsOnly) {
        std::string digits(bytes, '0');
        for (std::size_t i = 0; i < bytes; ++i)
            digits[i] = static_cast<char>('0' + (i * 7 + 3) % 10);
        return digits;
    }
    auto const fixture = fixtureText();
    std::string out;
    while (out.size() + fixture.size() <= bytes)
        out += fixture;
    out += fixture.substr(0, fixture.rfind('\n', bytes - out.size()) + 1);
    return out;
}

void run(std::string const& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

void segmentation(benchmark::State& state)
{
    auto const folder = lumora::bench::makeBenchFolder();
    lumora::bench::runModelScript(sourceTree() / "tests/engine/make_jieba_tables.py", folder);
    velquor::MandarinJiebaHmm const hmm(velquor::MandarinJiebaHmmTables::load(folder));
    auto const source = text(1'000'000, false);
    static auto const han = lumora::text::RegularExpression::create("[\\x{4E00}-\\x{9FD5}]+");
    std::vector<std::string> runs;
    for (auto const& match : han.matches(source))
        runs.emplace_back(match.range.of(source));
    {
        std::ofstream out(folder / "runs.txt", std::ios::binary);
        for (auto const& r : runs)
            out << r << '\n';
    }
    auto const timing = folder / "reference.txt";
    run("/usr/bin/python3 '" + (sourceTree() / "bench/mandarin_text.py").string() + "' '" + folder.string() + "' '"
        + (folder / "runs.txt").string() + "' > '" + timing.string() + "'");
    double referenceSeconds = 0;
    std::ifstream(timing) >> referenceSeconds;

    double ours = 0;
    for (auto _ : state) {
        auto const began = std::chrono::steady_clock::now();
        std::size_t words = 0;
        for (auto const& r : runs)
            words += hmm.segment(r).size();
        benchmark::DoNotOptimize(words);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    auto const perIteration = ours / static_cast<double>(state.iterations());
    state.counters["reference_ms"] = referenceSeconds * 1e3;
    state.counters["times_faster"] = referenceSeconds / perIteration;
    state.counters["han_runs"] = static_cast<double>(runs.size());
    std::filesystem::remove_all(folder);
}

BENCHMARK(segmentation)->Unit(benchmark::kMillisecond);

void numbers(benchmark::State& state, std::size_t bytes, bool digitsOnly)
{
    auto const source = text(bytes, digitsOnly);
    for (auto _ : state) {
        auto out = velquor::MandarinNumberNormalizer::normalize(source);
        benchmark::DoNotOptimize(out);
    }
    auto const total = static_cast<double>(source.size()) * static_cast<double>(state.iterations());
    state.counters["ns_per_byte"]
        = benchmark::Counter(total * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(numbers, sentences_100KB, 100'000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(numbers, sentences_10MB, 10'000'000, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(numbers, digits_100KB, 100'000, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(numbers, digits_10MB, 10'000'000, true)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
