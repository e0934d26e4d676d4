// The whole-file diarizer's segmentation and embedding stages over a disk-backed recording, on random-weight models
// of real size (bench/offline_embedding.py, written on first use), one run of each row; the arguments are minutes and
// case, 0 typical (two speakers in each window, a pause between them) and 1 the worst case (three accepted speakers in
// every window):
// - RuntimeAlone: the runtime's own C API making the same predictions over the same file, the reference: the
//   segmentation in batches of 32 windows, then per window the filterbank, the embedding of every speaker the stage
//   accepts (a fifth of the window or more), and the projection of every 32 embeddings;
// - Stages: OfflineSegmentationProcessor handing each chunk to the stream that
//   OfflineEmbeddingExtractor::extractEmbeddings consumes, both tasks on one worker thread, as the reference runs on
//   one. "of_runtime" is its wall time over the reference's of the same row (goal: 1.05 or less);
//   "embeddings" what it produced, which the reference's count must equal.
#include <benchmark/benchmark.h>

#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"
#include "runtime/ChunkStream.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/ThreadPool.hpp"

#include "OfflineDiarizerBench.hpp"

#include <chrono>
#include <future>
#include <map>
#include <vector>

namespace {

using lumora::bench::OfflineDiarizerFiles;

// By minutes + 1000 x case.
std::map<int, double> referenceSeconds;
std::map<int, double> stageSeconds;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RuntimeAlone(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const crowded = static_cast<int>(state.range(1));
    auto const source = OfflineDiarizerFiles::shared().open(minutes);
    lumora::bench::OfflineDiarizerReference reference(crowded);
    std::int64_t embeddings = 0;
    for (auto _ : state)
        embeddings = reference.run(source, referenceSeconds[minutes + 1000 * crowded]);
    benchmark::DoNotOptimize(reference.checksum());
    state.counters["embeddings"] = double(embeddings);
    state.counters["s_per_audio_hour"] = referenceSeconds[minutes + 1000 * crowded] * 60.0 / minutes;
}

void Stages(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const crowded = static_cast<int>(state.range(1));
    auto const key = minutes + 1000 * crowded;
    auto& files = OfflineDiarizerFiles::shared();
    auto const source = files.open(minutes);
    using lumora::coreml::MLModel;
    auto const segmentation = MLModel::load(files.model(OfflineDiarizerFiles::segmentationName(crowded)));
    auto const fbank = MLModel::load(files.model("FBank"));
    auto const embedding = MLModel::load(files.model("Embedding"));
    auto const plda = MLModel::load(files.model("PldaRho"));
    velquor::OfflineDiarizerConfig const config;
    std::size_t embeddings = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto const extractor = velquor::OfflineEmbeddingExtractor::create(
            fbank, embedding, velquor::PLDATransform(plda, std::vector<double>(128, 1.0)), config);
        lumora::ThreadPool worker(1);
        lumora::ChunkStream<velquor::SegmentationChunk> stream(worker);
        velquor::OfflineSegmentationProcessor processor;
        std::vector<velquor::TimedEmbedding> results;
        auto const segment = [&]() -> lumora::Task<void> {
            try {
                co_await processor.process(source, segmentation, config, [&stream](auto const& chunk) {
                    stream.push(chunk);
                    return false;
                });
            } catch (...) {
                stream.finish(std::current_exception());
                throw;
            }
            stream.finish();
        };
        auto const embed
            = [&]() -> lumora::Task<void> { results = co_await extractor.extractEmbeddings(source, stream); };
        std::promise<void> segmented, embedded;
        auto segmenting = lumora::spawn(worker, segment());
        auto embeddingTask = lumora::spawn(worker, embed());
        segmenting.onCompletion([&](std::exception_ptr) { segmented.set_value(); });
        embeddingTask.onCompletion([&](std::exception_ptr) { embedded.set_value(); });
        segmented.get_future().get();
        embedded.get_future().get();
        if (auto error = segmenting.error())
            std::rethrow_exception(error);
        if (auto error = embeddingTask.error())
            std::rethrow_exception(error);
        stageSeconds[key] = since(start);
        embeddings = results.size();
    }
    state.counters["embeddings"] = double(embeddings);
    state.counters["s_per_audio_hour"] = stageSeconds[key] * 60.0 / minutes;
    state.counters["of_runtime"] = referenceSeconds[key] > 0 ? stageSeconds[key] / referenceSeconds[key] : 0;
}

} // namespace

// Arguments: minutes, case. The six-minute rows are the quick check of the one-hour ones.
BENCHMARK(RuntimeAlone)
    ->Args({ 60, 0 })
    ->Args({ 60, 1 })
    ->Args({ 6, 0 })
    ->Args({ 6, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(Stages)
    ->Args({ 60, 0 })
    ->Args({ 60, 1 })
    ->Args({ 6, 0 })
    ->Args({ 6, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
