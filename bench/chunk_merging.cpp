// Planning and merging the chunks of long recordings: the quiet-start plan over a disk-backed source (noise with a
// quiet stretch now and then) and the merge of synthetic chunk token streams, for 1, 10 and 60 minutes. The
// "minutes" rate shows whether the cost per minute stays flat as recordings grow. An hour's token lists (a few hundred
// KB) pass the heap's thresholds where a minute's do not (KeptHeapPages.hpp): the hour's merge took about 190 page
// faults an iteration, and plan and merge came out at 1.4 to 1.8 times a minute's cost per minute from run to run.
#include "KeptHeapPages.hpp"
#include "engine/asr/ChunkProcessor.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using velquor::ChunkProcessor;
using velquor::ChunkToken;
using velquor::DiskBackedAudioSampleSource;

constexpr std::int64_t samplesPerMinute = 16000 * 60;

// A temporary file of float samples, removed with the value.
struct RecordingFile {
    std::filesystem::path path;
    std::shared_ptr<DiskBackedAudioSampleSource const> source;

    explicit RecordingFile(std::int64_t minutes)
        : path(std::filesystem::temp_directory_path() / ("chunk-merging-" + std::to_string(minutes) + ".raw"))
    {
        std::mt19937 random(1);
        std::normal_distribution<float> noise(0.0F, 0.1F);
        std::vector<float> block(16000);
        std::ofstream out(path, std::ios::binary);
        for (std::int64_t second = 0; second < minutes * 60; ++second) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                // A quarter-second pause every 3 seconds.
                block[i] = second % 3 == 0 && i < 4000 ? 0.0F : noise(random);
            }
            out.write(reinterpret_cast<char const*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
        }
        out.close();
        source = std::make_shared<DiskBackedAudioSampleSource const>(
            DiskBackedAudioSampleSource::MappedData::map(path), path);
    }
    ~RecordingFile() { source->cleanup(); }
};

velquor::TokenVocabulary vocabulary()
{
    velquor::TokenVocabulary pieces;
    for (std::int64_t id = 0; id < 64; ++id) {
        pieces.emplace(id, (id % 3 == 0 ? "\xE2\x96\x81w" : "p") + std::to_string(id));
    }
    return pieces;
}

// What each planned chunk decodes: a token every 5 frames, the same tokens where chunks overlap.
std::vector<std::vector<ChunkToken>> chunkStreams(
    std::vector<ChunkProcessor::ChunkStartDecision> const& plan, std::int64_t chunkSamples, std::int64_t total)
{
    std::vector<std::vector<ChunkToken>> chunks;
    for (auto const& entry : plan) {
        auto const first = entry.start / 1280;
        auto const last = std::min(entry.start + chunkSamples, total) / 1280;
        std::vector<ChunkToken> tokens;
        for (auto frame = (first + 4) / 5 * 5; frame < last; frame += 5) {
            tokens.push_back({ (frame / 5) % 64, frame, 0.9F, 1 });
        }
        chunks.push_back(std::move(tokens));
    }
    return chunks;
}

// The first read of a file just written maps its pages, once per recording whatever its length and at several times
// the cost of the plan (about 2 ms a minute here). Left in the timed runs, it was spread over a thousand runs of a
// minute but a dozen of an hour, and made the hour look dearer per minute than it is.
void warmUp(ChunkProcessor const& processor)
{
    benchmark::DoNotOptimize(processor.quietChunkStarts(239360, 207360, true).data());
}

void planAndMerge(benchmark::State& state)
{
    auto const minutes = state.range(0);
    RecordingFile const recording(minutes);
    auto const total = minutes * samplesPerMinute;
    ChunkProcessor const processor(recording.source, total, velquor::AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    auto const pieces = vocabulary();
    warmUp(processor);
    for (auto _ : state) {
        auto const plan = processor.quietChunkStarts(239360, 207360, true);
        auto const merged = processor.mergeChunkLists(chunkStreams(plan, 239360, total), pieces);
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["minutes"]
        = benchmark::Counter(static_cast<double>(minutes), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(planAndMerge)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// Each half alone: the plan reads the disk-backed samples, the merge only joins token lists.
void planOnly(benchmark::State& state)
{
    auto const minutes = state.range(0);
    RecordingFile const recording(minutes);
    ChunkProcessor const processor(
        recording.source, minutes * samplesPerMinute, velquor::AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    warmUp(processor);
    for (auto _ : state) {
        auto const plan = processor.quietChunkStarts(239360, 207360, true);
        benchmark::DoNotOptimize(plan.data());
    }
    state.counters["minutes"]
        = benchmark::Counter(static_cast<double>(minutes), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(planOnly)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

void mergeOnly(benchmark::State& state)
{
    auto const minutes = state.range(0);
    auto const total = minutes * samplesPerMinute;
    ChunkProcessor const processor(nullptr, total, velquor::AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    auto const chunks = chunkStreams(processor.uniformChunkStarts(207360), 239360, total);
    auto const pieces = vocabulary();
    for (auto _ : state) {
        auto const merged = processor.mergeChunkLists(chunks, pieces);
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["minutes"]
        = benchmark::Counter(static_cast<double>(minutes), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(mergeOnly)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace
