// An hour of 1,120 ms multilingual chunks (3,214 of 14 encoder frames) decoded a window at a time and frame by frame
// over random-weight models of the real sizes (a 2-layer LSTM of 640, a batched joint of K = 8 over 13,088 classes,
// the fused per-frame model over one projected frame), in the same run, a minute at a time in turn so both see the
// machine's load of the same moment. "blank" frames are all blank; "tokens" frames each give one token, the worst case
// of the window decode (every window stops at its first frame and drains it). "window_of_frames" is the window
// decode's time as a share of the frame-by-frame one's (goals: 0.6 or less on blank runs, 1.5 or less on the worst
// case). "of_runtime" is the window decode's time over its first minute as a share of the runtime's own C API calls
// for the same predictions, recorded and replayed (goal: 1.15 or less); "cpu_" the same in processor time, which a
// busy machine sways less.
#include <benchmark/benchmark.h>

#include "engine/asr/multilingual/NemotronMultilingualSpeculativeDecode.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/SyncWait.hpp"

#include "BenchFolder.hpp"
#include "RuntimeReplay.hpp"
#include "ScriptedModelFolder.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::RecordedCall;
using lumora::bench::RuntimeReplay;
using Array = std::shared_ptr<MLMultiArray>;

constexpr std::int64_t framesPerChunk = 14;
constexpr std::int64_t chunksPerHour = 3214; // 3,600 s / 1.12 s
constexpr std::int64_t encoderDim = 1024;
constexpr std::int64_t width = 640;
constexpr std::int64_t blank = 13087;

std::filesystem::path const& modelFolder()
{
    static lumora::bench::ScriptedModelFolder const folder { "speculative-bench",
        "bench/nemotron_multilingual_speculative.py" };
    return folder.path();
}

std::shared_ptr<MLModel> load(std::string const& name) { return MLModel::load(modelFolder() / (name + ".mlmodelc")); }

struct Chunk {
    Array encoded;
    Array projected;
};

// Random frames of the encoder's size; with `tokens`, frame t asks for token 1 or 2 in turn, so each gives one.
std::vector<Chunk> chunks(bool tokens)
{
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0F, 0.1F);
    std::vector<Chunk> out;
    for (int c = 0; c < 8; ++c) {
        Chunk chunk { MLMultiArray::make({ 1, encoderDim, framesPerChunk }, MLMultiArrayDataType::float32),
            MLMultiArray::make({ 1, framesPerChunk, width }, MLMultiArrayDataType::float32) };
        for (std::int64_t i = 0; i < chunk.encoded->count(); ++i) {
            chunk.encoded->setValue(i, normal(random));
        }
        for (std::int64_t t = 0; t < framesPerChunk; ++t) {
            for (std::int64_t j = 0; j < width; ++j) {
                auto const asked = j == 1 + t % 2 && tokens;
                chunk.projected->setValue(
                    std::array<std::int64_t, 3> { 0, t, j }, j == 1 || j == 2 ? (asked ? 1.0F : 0.0F) : normal(random));
            }
        }
        out.push_back(std::move(chunk));
    }
    return out;
}

// The decode models and state a recogniser holds after adopting the set, its step and token arrays made.
struct Decoding {
    Decoding(std::shared_ptr<MLModel const> decoder, std::shared_ptr<MLModel const> fused,
        std::shared_ptr<MLModel const> batchedJoint)
    {
        models.decoder = std::move(decoder);
        models.decoderJointNoEncProj = std::move(fused);
        models.encoderStepBuf = MLMultiArray::make({ 1, encoderDim, 1 }, MLMultiArrayDataType::float32);
        models.encoderProjStepBuf = MLMultiArray::make({ 1, 1, width }, MLMultiArrayDataType::float32);
        models.tokenInputBuf = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::int32);
        models.tokenLenBuf = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
        models.tokenLenBuf->setValue(0, 1);
        batched.jointNoEncProjBatchedK
            = velquor::NemotronMultilingualSpeculativeDecode::windowLength(batchedJoint->modelDescription());
        batched.jointNoEncProjBatched = std::move(batchedJoint);
        config.blankIdx = blank;
        config.vocabSize = blank;
        config.langTagTokenIds = {};
        state.hState = MLMultiArray::make({ 2, 1, width }, MLMultiArrayDataType::float32);
        state.cState = MLMultiArray::make({ 2, 1, width }, MLMultiArrayDataType::float32);
        state.lastToken = static_cast<std::int32_t>(blank);
    }

    void windows(Chunk const& chunk)
    {
        lumora::syncWait(velquor::NemotronMultilingualSpeculativeDecode::speculativeDecode(
            models, batched, config, tokenizer(), chunk.encoded, chunk.projected, frameBase, state, statistics));
        frameBase += framesPerChunk;
        keepTokensBounded();
    }

    void frames(Chunk const& chunk)
    {
        lumora::syncWait(velquor::NemotronMultilingualFrameDecode::decodeFrames(
            models, config, tokenizer(), chunk.encoded, chunk.projected, frameBase, state));
        frameBase += framesPerChunk;
        keepTokensBounded();
    }

    // A recogniser empties its lists at each utterance's end; an hour in one would only time the copies.
    void keepTokensBounded()
    {
        tokens += static_cast<std::int64_t>(state.accumulatedTokenIds.size());
        state.accumulatedTokenIds.clear();
        state.accumulatedTokenTimings.clear();
    }

    static std::shared_ptr<velquor::NemotronMultilingualTokenizer const> tokenizer()
    {
        static auto const made = [] {
            auto const file = modelFolder() / "tokenizer.json";
            std::ofstream out(file);
            out << "{\"1\": \"\\u2581a\", \"2\": \"\\u2581b\", \"13087\": \"<blank>\"}";
            out.close();
            return std::make_shared<velquor::NemotronMultilingualTokenizer const>(file, std::set<std::int64_t> {});
        }();
        return made;
    }

    velquor::NemotronMultilingualDecodeModels models;
    velquor::NemotronMultilingualBatchedJoint batched;
    velquor::NemotronMultilingualStreamingConfig config;
    velquor::NemotronMultilingualDecodeState state;
    velquor::NemotronMultilingualSpeculativeStatistics statistics;
    std::int64_t frameBase = 0;
    std::int64_t tokens = 0;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// state.range(0): 0 blank runs, 1 a token on every frame; state.range(1): minutes of chunks.
void DecodeOfAnHour(benchmark::State& state)
{
    auto const tokens = state.range(0) == 1;
    auto const minutes = state.range(1);
    std::shared_ptr<MLModel> const decoder = load("decoder");
    std::shared_ptr<MLModel> const fused = load("decoder_joint_noencproj");
    std::shared_ptr<MLModel> const batchedJoint = load("joint_noencproj_batched");
    auto const input = chunks(tokens);

    // The window decode's calls over one minute, recorded, for the runtime's own replay.
    std::vector<RecordedCall> calls;
    Decoding recorded(lumora::bench::recordingModel(decoder, 0, calls), lumora::bench::recordingModel(fused, 1, calls),
        lumora::bench::recordingModel(batchedJoint, 2, calls));
    for (std::int64_t c = 0; c < chunksPerHour / 60; ++c) {
        recorded.windows(input[static_cast<std::size_t>(c) % input.size()]);
    }
    RuntimeReplay replay({ { decoder.get(), modelFolder() / "decoder.mlmodelc/model.onnx" },
                             { fused.get(), modelFolder() / "decoder_joint_noencproj.mlmodelc/model.onnx" },
                             { batchedJoint.get(), modelFolder() / "joint_noencproj_batched.mlmodelc/model.onnx" } },
        calls);

    for (auto _ : state) {
        Decoding windowed(decoder, fused, batchedJoint);
        Decoding framed(decoder, fused, batchedJoint);
        double windowSeconds = 0;
        double frameSeconds = 0;
        double firstMinuteSeconds = 0;
        double firstMinuteCpu = 0;
        auto const replayCpuStart = cpuSeconds();
        auto const replayStart = std::chrono::steady_clock::now();
        replay.runAll();
        auto const runtimeSeconds = since(replayStart);
        auto const runtimeCpu = cpuSeconds() - replayCpuStart;
        for (std::int64_t minute = 0; minute < minutes; ++minute) {
            auto const cpuStart = cpuSeconds();
            auto const start = std::chrono::steady_clock::now();
            for (auto c = minute * chunksPerHour / 60; c < (minute + 1) * chunksPerHour / 60; ++c) {
                windowed.windows(input[static_cast<std::size_t>(c) % input.size()]);
            }
            auto const took = since(start);
            windowSeconds += took;
            if (minute == 0) {
                firstMinuteSeconds = took;
                firstMinuteCpu = cpuSeconds() - cpuStart;
            }
            auto const frameStart = std::chrono::steady_clock::now();
            for (auto c = minute * chunksPerHour / 60; c < (minute + 1) * chunksPerHour / 60; ++c) {
                framed.frames(input[static_cast<std::size_t>(c) % input.size()]);
            }
            frameSeconds += since(frameStart);
        }
        if (windowed.tokens != framed.tokens) {
            state.SkipWithError("the two decodes gave different tokens");
        }
        state.counters["window_s"] = windowSeconds;
        state.counters["frame_s"] = frameSeconds;
        state.counters["window_of_frames"] = windowSeconds / frameSeconds;
        state.counters["runtime_first_minute_s"] = runtimeSeconds;
        state.counters["of_runtime"] = firstMinuteSeconds / runtimeSeconds;
        state.counters["cpu_of_runtime"] = firstMinuteCpu / runtimeCpu;
        state.counters["tokens"] = static_cast<double>(windowed.tokens);
        state.counters["windows"] = static_cast<double>(windowed.statistics.specWindowsTotal);
        state.counters["windows_hit"] = static_cast<double>(windowed.statistics.specWindowsHitNonBlank);
        state.counters["model_calls_first_minute"] = static_cast<double>(calls.size());
    }
}

BENCHMARK(DecodeOfAnHour)
    ->ArgNames({ "tokens", "minutes" })
    ->Args({ 0, 60 })
    ->Args({ 1, 60 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
