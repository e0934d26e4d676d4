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

#include "engine/RuntimeSession.hpp"
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"
#include "runtime/ChunkStream.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/ThreadPool.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumora::bench::api;
using lumora::bench::check;
using velquor::DiskBackedAudioSampleSource;

constexpr std::int64_t rate = 16000;
constexpr std::int64_t window = 160000;
constexpr std::int64_t step = 32000;
constexpr std::int64_t frames = 589;
constexpr std::int64_t classes = 7;
constexpr std::int64_t batchLimit = 32;

// The models and the recordings, written on first use and removed at exit.
struct Files {
    fs::path folder = lumora::bench::makeBenchFolder();

    static Files& shared()
    {
        static Files files;
        return files;
    }

    fs::path model(std::string const& name)
    {
        auto const path = folder / "models" / (name + ".mlmodelc");
        if (!fs::exists(path)) {
            lumora::bench::runModelScript(
                fs::path(LUMORA_SOURCE_DIR) / "bench/offline_embedding.py", folder / "models");
        }
        return path;
    }

    // Tones that glide and swell: the random networks make of any sound the same amount of work.
    fs::path recording(int minutes)
    {
        auto const path = folder / (std::to_string(minutes) + "min.raw");
        if (fs::exists(path))
            return path;
        std::ofstream out(path, std::ios::binary);
        std::vector<float> block(static_cast<std::size_t>(rate));
        for (std::int64_t second = 0; second < minutes * 60; ++second) {
            for (std::int64_t i = 0; i < rate; ++i) {
                double const t = double(second) + double(i) / double(rate);
                double const pitch = 150 + 60 * std::sin(0.3 * t);
                block[std::size_t(i)] = float(0.1 * (0.6 + 0.4 * std::cos(8 * std::numbers::pi * t))
                    * std::sin(2 * std::numbers::pi * pitch * t));
            }
            out.write(reinterpret_cast<char const*>(block.data()), std::streamsize(block.size() * sizeof(float)));
        }
        return path;
    }

    ~Files() { fs::remove_all(folder); }
};

DiskBackedAudioSampleSource openRecording(int minutes)
{
    auto const path = Files::shared().recording(minutes);
    return DiskBackedAudioSampleSource(DiskBackedAudioSampleSource::MappedData::map(path), path);
}

std::string segmentationName(int crowded) { return crowded ? "SegmentationCrowded" : "SegmentationTypical"; }

// By minutes + 1000 x case.
std::map<int, double> referenceSeconds;
std::map<int, double> stageSeconds;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

OrtValue* tensor(OrtMemoryInfo* memory, float* data, std::size_t count, std::vector<std::int64_t> const& shape)
{
    OrtValue* value = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(
        memory, data, count * sizeof(float), shape.data(), shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
    return value;
}

float* dataOf(OrtValue* value)
{
    float* values = nullptr;
    check(api().GetTensorMutableData(value, reinterpret_cast<void**>(&values)));
    return values;
}

void RuntimeAlone(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const crowded = static_cast<int>(state.range(1));
    auto& files = Files::shared();
    auto const source = openRecording(minutes);
    OrtEnv* env = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    auto* segmentation = velquor::test::openStandInSession(env, files.model(segmentationName(crowded)) / "model.onnx");
    auto* fbank = velquor::test::openStandInSession(env, files.model("FBank") / "model.onnx");
    auto* embedding = velquor::test::openStandInSession(env, files.model("Embedding") / "model.onnx");
    auto* plda = velquor::test::openStandInSession(env, files.model("PldaRho") / "model.onnx");
    OrtMemoryInfo* memory = nullptr;
    check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    char const* audioName[] = { "audio" };
    char const* segmentsName[] = { "segments" };
    char const* fbankName[] = { "fbank_features" };
    char const* embeddingInputs[] = { "fbank_features", "weights" };
    char const* embeddingName[] = { "embedding" };
    char const* pldaInput[] = { "embeddings" };
    char const* rhoName[] = { "rho" };
    constexpr std::array<std::array<float, 3>, 7> powerset { { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
        { 1, 1, 0 }, { 1, 0, 1 }, { 0, 1, 1 } } };

    std::vector<float> batch(static_cast<std::size_t>(batchLimit * window));
    std::vector<float> one(static_cast<std::size_t>(window));
    std::vector<float> weights(static_cast<std::size_t>(frames));
    std::vector<float> queued(static_cast<std::size_t>(batchLimit * 256));
    auto* weightsValue = tensor(memory, weights.data(), weights.size(), { 1, frames });
    auto* oneValue = tensor(memory, one.data(), one.size(), { 1, 1, window });
    auto const total = source.sampleCount();
    std::int64_t embeddings = 0;
    double checksum = 0;

    auto const project = [&](std::int64_t count) {
        auto* input = tensor(memory, queued.data(), std::size_t(count * 256), { count, 256 });
        OrtValue* rho = nullptr;
        check(api().Run(plda, nullptr, pldaInput, &input, 1, rhoName, 1, &rho));
        checksum += dataOf(rho)[0];
        api().ReleaseValue(rho);
        api().ReleaseValue(input);
    };
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        std::int64_t pending = 0;
        embeddings = 0;
        for (std::int64_t first = 0; first < total; first += batchLimit * step) {
            auto const n = std::min(batchLimit, (total - first + step - 1) / step);
            std::fill(batch.begin(), batch.end(), 0.0F);
            for (std::int64_t b = 0; b < n; ++b)
                source.copySamples(batch.data() + b * window, first + b * step, window);
            auto* audio = tensor(memory, batch.data(), std::size_t(n * window), { n, 1, window });
            OrtValue* scores = nullptr;
            check(api().Run(segmentation, nullptr, audioName, &audio, 1, segmentsName, 1, &scores));
            auto const* values = dataOf(scores);
            for (std::int64_t b = 0; b < n; ++b) {
                std::copy_n(batch.data() + b * window, window, one.data());
                OrtValue* features = nullptr;
                check(api().Run(fbank, nullptr, audioName, &oneValue, 1, fbankName, 1, &features));
                for (std::size_t s = 0; s < 3; ++s) {
                    float sum = 0;
                    for (std::int64_t f = 0; f < frames; ++f) {
                        auto const* row = values + (b * frames + f) * classes;
                        auto const best = std::max_element(row, row + classes) - row;
                        weights[std::size_t(f)] = powerset[std::size_t(best)][s];
                        sum += weights[std::size_t(f)];
                    }
                    if (sum < 0.2F * float(frames))
                        continue;
                    OrtValue* inputs[] = { features, weightsValue };
                    OrtValue* output = nullptr;
                    check(api().Run(embedding, nullptr, embeddingInputs, inputs, 2, embeddingName, 1, &output));
                    std::copy_n(dataOf(output), 256, queued.data() + pending * 256);
                    api().ReleaseValue(output);
                    ++embeddings;
                    if (++pending == batchLimit) {
                        project(pending);
                        pending = 0;
                    }
                }
                api().ReleaseValue(features);
            }
            api().ReleaseValue(scores);
            api().ReleaseValue(audio);
            source.releasePagesBefore(first);
        }
        if (pending > 0)
            project(pending);
        referenceSeconds[minutes + 1000 * crowded] = since(start);
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["embeddings"] = double(embeddings);
    state.counters["s_per_audio_hour"] = referenceSeconds[minutes + 1000 * crowded] * 60.0 / minutes;
    api().ReleaseValue(weightsValue);
    api().ReleaseValue(oneValue);
    api().ReleaseMemoryInfo(memory);
    for (auto* session : { segmentation, fbank, embedding, plda })
        api().ReleaseSession(session);
    api().ReleaseEnv(env);
}

void Stages(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const crowded = static_cast<int>(state.range(1));
    auto const key = minutes + 1000 * crowded;
    auto& files = Files::shared();
    auto const source = openRecording(minutes);
    using lumora::coreml::MLModel;
    auto const segmentation = MLModel::load(files.model(segmentationName(crowded)));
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
