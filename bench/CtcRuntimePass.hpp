/*
 * Drives two ONNX Runtime sessions back to back, with no engine code between them. The constructor
 * opens the environment, both sessions and the memory description once, so that `run` pays only
 * for tensors and predictions. Each `run` wraps the caller's samples without copying them, feeds
 * them to the mel model and hands that model's two outputs straight to the encoder. The first
 * logit is then touched to keep the work from being optimised away, and every value of the pass is
 * released.
 */
#pragma once

#include "engine/RuntimeSession.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lumora::bench {

// One CTC pass through the runtime's own calls: the bundle's mel model over 15 s of samples, then its encoder over the
// features, the way the keyword spotter runs them.
class CtcRuntimePass {
public:
    // 15 s × 16,000 samples per second; it is also the fixed length in the audio tensor's shape.
    static constexpr std::int64_t passSamples = 240000;

    explicit CtcRuntimePass(std::filesystem::path const& folder)
    {
        using velquor::test::check;
        using velquor::test::ort;
        check(ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        mel_ = velquor::test::openStandInSession(env_, folder / "MelSpectrogram.mlmodelc" / "model.onnx");
        encoder_ = velquor::test::openStandInSession(env_, folder / "AudioEncoder.mlmodelc" / "model.onnx");
        check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
    }
    ~CtcRuntimePass()
    {
        using velquor::test::ort;
        // The environment goes last, since both sessions were created in it.
        ort().ReleaseMemoryInfo(memory_);
        ort().ReleaseSession(encoder_);
        ort().ReleaseSession(mel_);
        ort().ReleaseEnv(env_);
    }
    // A copy would hold the same raw handles and release them a second time.
    CtcRuntimePass(CtcRuntimePass const&) = delete;
    CtcRuntimePass& operator=(CtcRuntimePass const&) = delete;

    // `pass` holds passSamples samples, of which the first `valid` are audio.
    void run(std::vector<float>& pass, std::int64_t valid)
    {
        using velquor::test::check;
        using velquor::test::ort;
        std::array<std::int32_t, 1> length { static_cast<std::int32_t>(valid) };
        std::array<std::uint16_t, 1> one { 0x3C00 }; // 1 in float16
        std::array<std::int64_t, 2> const audioShape { 1, passSamples };
        std::array<std::int64_t, 1> const lengthShape { 1 };
        std::array<std::int64_t, 4> const oneShape { 1, 1, 1, 1 };
        OrtValue* melInputs[2] = {};
        // The size is given in bytes: 240,000 floats make 960,000. The tensor only points at
        // `pass`, which must stay in place until the values are released.
        check(ort().CreateTensorWithDataAsOrtValue(memory_, pass.data(), pass.size() * 4, audioShape.data(), 2,
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &melInputs[0]));
        check(ort().CreateTensorWithDataAsOrtValue(
            memory_, length.data(), 4, lengthShape.data(), 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, &melInputs[1]));
        char const* melInputNames[] = { "audio", "audio_length" };
        char const* melOutputNames[] = { "melspectrogram_features", "mel_length" };
        // Null slots make the runtime allocate the outputs, which this method then has to release.
        OrtValue* melOutputs[2] = {};
        check(ort().Run(mel_, nullptr, melInputNames, melInputs, 2, melOutputNames, 2, melOutputs));
        OrtValue* encoderInputs[3] = { melOutputs[0], melOutputs[1], nullptr };
        check(ort().CreateTensorWithDataAsOrtValue(
            memory_, one.data(), 2, oneShape.data(), 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16, &encoderInputs[2]));
        char const* encoderInputNames[] = { "melspectrogram_features", "mel_length", "input_1" };
        char const* encoderOutputNames[] = { "ctc_head_raw_output" };
        OrtValue* head = nullptr;
        check(ort().Run(encoder_, nullptr, encoderInputNames, encoderInputs, 3, encoderOutputNames, 1, &head));
        float* logits = nullptr;
        check(ort().GetTensorMutableData(head, reinterpret_cast<void**>(&logits)));
        benchmark::DoNotOptimize(logits[0]);
        // Released only now, because the encoder reads the mel outputs in place. For the wrapped
        // inputs this frees the wrapper, not the samples.
        for (auto* value : { melInputs[0], melInputs[1], melOutputs[0], melOutputs[1], encoderInputs[2], head }) {
            ort().ReleaseValue(value);
        }
    }

private:
    OrtEnv* env_ = nullptr;
    OrtSession* mel_ = nullptr;
    OrtSession* encoder_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
};

} // namespace lumora::bench
