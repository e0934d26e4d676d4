// PocketTTS voice cloning on a random-weight encoder of the real interface ("audio" [1, 1, 240000] to "conditioning"
// [1, 125, 1024], three 1024-wide projections): ten seconds of audio cloned through the voice cloner, beside the
// runtime's own C API running the same prediction over its own buffers and copying the same 125 frames out, in the
// same run. The cloner's row reports its time as a share of the reference's ("of_runtime"; the goal is 1.05 or
// less). Under load, run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare
// medians.
#include <benchmark/benchmark.h>

#include "engine/tts/pocket/PocketTtsVoiceCloner.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::check;
using velquor::PocketTtsVoiceCloner;

struct CloningFixture {
    CloningFixture()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/pockettts_manager.py", folder.path());
        encoder = lumora::coreml::MLModel::load(folder.path() / "mimi_encoderv2.mlmodelc");
        for (std::size_t n = 0; n < audio.size(); ++n) {
            audio[n] = 0.3F * std::sin(static_cast<float>(n) * 0.0131F) * std::sin(static_cast<float>(n) * 0.00007F);
        }
    }

    static CloningFixture& shared()
    {
        static CloningFixture fixture;
        return fixture;
    }

    lumora::test::TemporaryFolder folder { "pockettts-manager-bench" };
    std::shared_ptr<lumora::coreml::MLModel> encoder;
    std::vector<float> audio = std::vector<float>(PocketTtsVoiceCloner::encoderInputSamples);
};

std::atomic<double> runtimeCloningSeconds { 0 };

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void CloningRuntime(benchmark::State& state)
{
    auto& fixture = CloningFixture::shared();
    lumora::bench::RuntimeCalls calls;
    auto* session = calls.open(fixture.folder.path() / "mimi_encoderv2.mlmodelc" / "model.onnx");
    std::vector<float> input(fixture.audio.size());
    std::vector<float> prompt(125 * 1024);
    char const* inputName = "audio";
    char const* outputName = "conditioning";
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(input.data(), fixture.audio.data(), input.size() * sizeof(float));
        auto* tensor = calls.over(input, { 1, 1, PocketTtsVoiceCloner::encoderInputSamples });
        OrtValue* output = nullptr;
        check(api().Run(session, nullptr, &inputName, &tensor, 1, &outputName, 1, &output));
        std::memcpy(prompt.data(), lumora::bench::RuntimeCalls::floats(output), prompt.size() * sizeof(float));
        api().ReleaseValue(output);
        calls.releaseValues();
        checksum += prompt.back();
    }
    runtimeCloningSeconds = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

void Cloning(benchmark::State& state)
{
    auto& fixture = CloningFixture::shared();
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto const voice = PocketTtsVoiceCloner::cloneVoice(fixture.audio, *fixture.encoder);
        checksum += voice.audioPrompt.back();
    }
    auto const seconds = secondsPerIteration(start, state);
    auto const reference = runtimeCloningSeconds.load();
    state.counters["of_runtime"] = reference > 0 ? seconds / reference : 0;
    benchmark::DoNotOptimize(checksum);
}

BENCHMARK(CloningRuntime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cloning)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
