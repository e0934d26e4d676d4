// The whole-file diarizer's benchmark files and reference: random-weight models of real size
// (bench/offline_embedding.py, written on first use), disk-backed recordings of any length, and the runtime's own C
// API making the predictions the segmentation and embedding stages make over such a recording.
#pragma once

#include "engine/foundation/DiskBackedAudioSampleSource.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace lumora::bench {

// The models and the recordings, written on first use and removed at exit.
struct OfflineDiarizerFiles {
    // Samples per second of the recordings; `recording` also uses it as its block length, one
    // second at a time.
    static constexpr std::int64_t rate = 16000;

    std::filesystem::path folder = makeBenchFolder();

    // The static is built at the first call, which creates the folder, and destroyed at normal
    // program exit, which removes it. Benchmarks that share it therefore write each file at most
    // once per process.
    static OfflineDiarizerFiles& shared()
    {
        static OfflineDiarizerFiles files;
        return files;
    }

    // The script is given only the folder, not the name, and it runs only while the wanted model
    // is absent. A call can therefore take long the first time, so it belongs outside timed code.
    std::filesystem::path model(std::string const& name)
    {
        auto const path = folder / "models" / (name + ".mlmodelc");
        if (!std::filesystem::exists(path)) {
            runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/offline_embedding.py", folder / "models");
        }
        return path;
    }

    // Two speakers in each window, a pause between them (typical), or three accepted speakers in every window.
    static std::string segmentationName(int crowded) { return crowded ? "SegmentationCrowded" : "SegmentationTypical"; }

    // Tones that glide and swell: the random networks make of any sound the same amount of work.
    std::filesystem::path recording(int minutes)
    {
        // The length in minutes is the file's whole identity, so a second request for the same
        // length reuses the first file.
        auto const path = folder / (std::to_string(minutes) + "min.raw");
        if (std::filesystem::exists(path))
            return path;
        std::ofstream out(path, std::ios::binary);
        // Writing second by second keeps memory at 16,000 floats whatever the length. The file is
        // bare float samples without a header, 64,000 bytes per second, or 3.84 MB per minute.
        std::vector<float> block(static_cast<std::size_t>(rate));
        for (std::int64_t second = 0; second < minutes * 60; ++second) {
            for (std::int64_t i = 0; i < rate; ++i) {
                double const t = double(second) + double(i) / double(rate);
                double const pitch = 150 + 60 * std::sin(0.3 * t);
                // The swell repeats four times a second and moves the amplitude between 0.02 and
                // 0.1.
                block[std::size_t(i)] = float(0.1 * (0.6 + 0.4 * std::cos(8 * std::numbers::pi * t))
                    * std::sin(2 * std::numbers::pi * pitch * t));
            }
            out.write(reinterpret_cast<char const*>(block.data()), std::streamsize(block.size() * sizeof(float)));
        }
        return path;
    }

    velquor::DiskBackedAudioSampleSource open(int minutes)
    {
        auto const path = recording(minutes);
        return velquor::DiskBackedAudioSampleSource(velquor::DiskBackedAudioSampleSource::MappedData::map(path), path);
    }

    ~OfflineDiarizerFiles() { std::filesystem::remove_all(folder); }
};

// The runtime's own calls for the stages' predictions over the recording of `minutes`: the segmentation in batches of
// 32 windows, then per window the filterbank, the embedding of every speaker the stage accepts (a fifth of the window
// or more), and the projection of every 32 embeddings. Sessions are opened once; `run` times one pass and returns its
// embedding count.
class OfflineDiarizerReference {
public:
    // At 16 kHz a window is 10 s and a step 2 s, so neighbouring windows share 8 s and most of the
    // recording is predicted five times over.
    static constexpr std::int64_t window = 160000;
    static constexpr std::int64_t step = 32000;
    static constexpr std::int64_t frames = 589;
    static constexpr std::int64_t classes = 7;
    // Bounds two separate batches: the windows of one segmentation call and the embeddings of one
    // projection call.
    static constexpr std::int64_t batchLimit = 32;

    // Opens everything ahead of `run`, including the writing of models that do not exist yet, so
    // none of it enters the measured time. The environment has to come first because `open`
    // creates each session in it.
    explicit OfflineDiarizerReference(int crowded)
    {
        auto& files = OfflineDiarizerFiles::shared();
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        segmentation_ = open(files.model(OfflineDiarizerFiles::segmentationName(crowded)));
        fbank_ = open(files.model("FBank"));
        embedding_ = open(files.model("Embedding"));
        plda_ = open(files.model("PldaRho"));
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
    }
    ~OfflineDiarizerReference()
    {
        api().ReleaseMemoryInfo(memory_);
        for (auto* session : { segmentation_, fbank_, embedding_, plda_ })
            api().ReleaseSession(session);
        api().ReleaseEnv(env_);
    }
    OfflineDiarizerReference(OfflineDiarizerReference const&) = delete;
    OfflineDiarizerReference& operator=(OfflineDiarizerReference const&) = delete;

    // Makes one pass and returns the number of embeddings. The buffers and the two reusable
    // tensors are set up before the clock starts and released after it stops. The checksum is not
    // reset, so it grows over repeated passes.
    std::int64_t run(velquor::DiskBackedAudioSampleSource const& source, double& seconds)
    {
        char const* audioName[] = { "audio" };
        char const* segmentsName[] = { "segments" };
        char const* fbankName[] = { "fbank_features" };
        char const* embeddingInputs[] = { "fbank_features", "weights" };
        char const* embeddingName[] = { "embedding" };
        char const* pldaInput[] = { "embeddings" };
        char const* rhoName[] = { "rho" };
        // Turns the winning class of a frame into the speakers active in it: class 0 is silence, 1
        // to 3 a single speaker, 4 to 6 a pair. Class 5, for example, marks the first and third
        // speakers.
        constexpr std::array<std::array<float, 3>, 7> powerset { { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
            { 1, 1, 0 }, { 1, 0, 1 }, { 0, 1, 1 } } };
        std::vector<float> batch(static_cast<std::size_t>(batchLimit * window));
        std::vector<float> one(static_cast<std::size_t>(window));
        std::vector<float> weights(static_cast<std::size_t>(frames));
        std::vector<float> queued(static_cast<std::size_t>(batchLimit * 256));
        // This tensor and the next wrap their vectors, so refilling a vector changes what the
        // model reads without a new tensor. The vectors must not be resized while the tensors
        // live.
        auto* weightsValue = tensor(weights.data(), weights.size(), { 1, frames });
        auto* oneValue = tensor(one.data(), one.size(), { 1, 1, window });
        auto const total = source.sampleCount();
        std::int64_t embeddings = 0;
        // Projects the first `count` rows of 256 floats in `queued`. The count goes into the
        // shape, so a last, partial batch carries no padding rows.
        auto const project = [&](std::int64_t count) {
            auto* input = tensor(queued.data(), std::size_t(count * 256), { count, 256 });
            OrtValue* rho = nullptr;
            check(api().Run(plda_, nullptr, pldaInput, &input, 1, rhoName, 1, &rho));
            checksum_ += RuntimeCalls::floats(rho)[0];
            api().ReleaseValue(rho);
            api().ReleaseValue(input);
        };

        auto const start = std::chrono::steady_clock::now();
        std::int64_t pending = 0;
        for (std::int64_t first = 0; first < total; first += batchLimit * step) {
            // The number of windows still to start, rounded up and capped at 32. Three minutes are
            // 2,880,000 samples, or 90 windows, taken as batches of 32, 32 and 26.
            auto const n = std::min(batchLimit, (total - first + step - 1) / step);
            // Windows that start less than 10 s before the end reach past it. Clearing first keeps
            // the previous batch's samples out of any part the copy leaves unwritten.
            std::fill(batch.begin(), batch.end(), 0.0F);
            for (std::int64_t b = 0; b < n; ++b)
                source.copySamples(batch.data() + b * window, first + b * step, window);
            auto* audio = tensor(batch.data(), std::size_t(n * window), { n, 1, window });
            OrtValue* scores = nullptr;
            check(api().Run(segmentation_, nullptr, audioName, &audio, 1, segmentsName, 1, &scores));
            auto const* values = RuntimeCalls::floats(scores);
            for (std::int64_t b = 0; b < n; ++b) {
                // Copies the window into the memory that `oneValue` wraps, so the same tensor
                // serves every filterbank call.
                std::copy_n(batch.data() + b * window, window, one.data());
                OrtValue* features = nullptr;
                check(api().Run(fbank_, nullptr, audioName, &oneValue, 1, fbankName, 1, &features));
                // The window's filterbank features are computed once and shared by its three
                // possible speakers, so they are released only after this loop.
                for (std::size_t s = 0; s < 3; ++s) {
                    float sum = 0;
                    for (std::int64_t f = 0; f < frames; ++f) {
                        // Scores lie window by window, then frame by frame, with 7 values each:
                        // frame 10 of window 2 starts at (2 × 589 + 10) × 7 = 8,316.
                        auto const* row = values + (b * frames + f) * classes;
                        auto const best = std::max_element(row, row + classes) - row;
                        weights[std::size_t(f)] = powerset[std::size_t(best)][s];
                        sum += weights[std::size_t(f)];
                    }
                    // The limit is 117.8 frames, so 117 active frames are skipped and 118
                    // accepted. A frame where two speakers overlap counts for both.
                    if (sum < 0.2F * float(frames))
                        continue;
                    OrtValue* inputs[] = { features, weightsValue };
                    OrtValue* output = nullptr;
                    check(api().Run(embedding_, nullptr, embeddingInputs, inputs, 2, embeddingName, 1, &output));
                    // Copied out before the output is released, since the floats belong to that
                    // value.
                    std::copy_n(RuntimeCalls::floats(output), 256, queued.data() + pending * 256);
                    api().ReleaseValue(output);
                    ++embeddings;
                    // The queue carries on across windows and segmentation batches, and emptying
                    // it at 32 keeps the next copy inside `queued`.
                    if (++pending == batchLimit) {
                        project(pending);
                        pending = 0;
                    }
                }
                api().ReleaseValue(features);
            }
            api().ReleaseValue(scores);
            api().ReleaseValue(audio);
            // The next batch starts 1,024,000 samples further on, so this pass reads nothing
            // before `first` again.
            source.releasePagesBefore(first);
        }
        // Projects what is left when the embeddings are not a multiple of 32; with none left there
        // is no call.
        if (pending > 0)
            project(pending);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        api().ReleaseValue(weightsValue);
        api().ReleaseValue(oneValue);
        return embeddings;
    }

    // The sum of the first projection value of every batch, so no prediction is optimised away.
    double checksum() const { return checksum_; }

private:
    OrtSession* open(std::filesystem::path const& model)
    {
        return velquor::test::openStandInSession(env_, model / "model.onnx");
    }

    // Wraps `data` without copying it, so the memory must outlive the returned value, which the
    // caller releases. `count` is in floats and must cover the product of `shape`.
    OrtValue* tensor(float* data, std::size_t count, std::vector<std::int64_t> const& shape)
    {
        OrtValue* value = nullptr;
        check(api().CreateTensorWithDataAsOrtValue(memory_, data, count * sizeof(float), shape.data(), shape.size(),
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
        return value;
    }

    OrtEnv* env_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    OrtSession* segmentation_ = nullptr;
    OrtSession* fbank_ = nullptr;
    OrtSession* embedding_ = nullptr;
    OrtSession* plda_ = nullptr;
    double checksum_ = 0;
};

} // namespace lumora::bench
