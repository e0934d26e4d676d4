// The voice activity detector on the real Silero VAD v6.2.1 weights over one hour of the tests' speech mix (clips of
// pocketsphinx-testdata between silence and noise, repeated), one run of each row:
// - RuntimeOwnCalls: the runtime's own C API on the wrapped model for the same windows (one input buffer kept, the
//   states carried), the reference;
// - Process: `process` of the samples; "of_runtime" is its time over the reference's (goal: 1.10 or less);
// - Streaming: `processStreamingChunk` window by window (goal: 1.15 or less);
// - Segmentation: `segmentSpeech` of an hour of continuous speech (forced splits every 14 s) from its results, beside
//   the hour's processing ("of_process");
// - FilePeakMemory: `process` of a 1 h and of a 2 h WAV file, each after freed heap was given back and the kernel's
//   peak RSS reset; the peak's growth over the RSS before the call, and its 2 h / 1 h ratio (goal: 2.1 or less).
// Both real-time factors are printed as "rtf" (seconds of work per second of audio).
#include <benchmark/benchmark.h>

#include "engine/RuntimeSession.hpp"
#include "engine/VadSpeechMix.hpp"
#include "engine/VadTestModels.hpp"
#include "engine/asr/vad/VadManager.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include "ProcessStatus.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::bench::resetPeakResident;
using lumora::bench::statusKilobytes;
using velquor::VadManager;
using velquor::test::check;
using velquor::test::ort;

constexpr double hourSeconds = 3600;

// One hour of audio and one loaded model, shared by the rows that run the detector, so that they
// are compared on identical samples and pay for loading once.
struct Fixture {
    // Exactly 57,600,000 floats once constructed, about 220 MiB, which stays resident until the
    // process ends. FilePeakMemory therefore measures growth over a level that already includes
    // it.
    std::vector<float> hour;
    std::shared_ptr<lumora::coreml::MLModel> model;

    static Fixture& shared()
    {
        // Built on the first call. Each row that needs it calls shared() before its clock starts,
        // so neither the mix nor the model load is timed.
        static Fixture fixture;
        return fixture;
    }

private:
    Fixture()
    {
        auto mix = velquor::test::VadSpeechMix::fromFixture(1);
        // The single mix is made only to learn its length. The cast truncates, so the added 1
        // keeps the repeats from falling short of the hour: a mix of 1,600,000 samples gives 36 +
        // 1 = 37 repeats, and the resize below cuts off the excess.
        auto const repeats = static_cast<int>(hourSeconds * 16000 / static_cast<double>(mix.samples.size())) + 1;
        hour = velquor::test::VadSpeechMix::fromFixture(repeats).samples;
        hour.resize(static_cast<std::size_t>(hourSeconds * 16000));
        model = lumora::coreml::MLModel::load(velquor::test::SileroWeights::shared().compiledModel());
    }
};

// Wall seconds left behind by RuntimeOwnCalls and Process for later rows to divide by. They hold
// the latest iteration only and stay 0 until their row has run in this process.
double runtimeSeconds = 0;
double processSeconds = 0;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Drives the session directly with the same windowing over the same hour, to give the time the
// detector's own rows are measured against. What is timed is the window loop, including the copies
// that carry context and state; session and tensor set-up stay outside.
void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    OrtEnv* env = nullptr;
    check(ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    auto* session
        = velquor::test::openStandInSession(env, velquor::test::SileroWeights::shared().compiledModel() / "model.onnx");
    OrtMemoryInfo* memory = nullptr;
    check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));

    // One input is 64 samples of context followed by 4,096 new ones, hence 4,160.
    std::vector<float> audio(4160, 0.0F);
    std::vector<float> hidden(128, 0.0F);
    std::vector<float> cell(128, 0.0F);
    std::array<std::int64_t, 2> const audioShape { 1, 4160 };
    std::array<std::int64_t, 2> const stateShape { 1, 128 };
    OrtValue* inputs[3] = {};
    // The tensor wraps the vector's memory without copying it, so writing to the vector changes
    // the next input. The three vectors must therefore not be resized while the tensors live. The
    // length argument is in bytes: 4,160 floats are 16,640.
    check(ort().CreateTensorWithDataAsOrtValue(
        memory, audio.data(), audio.size() * 4, audioShape.data(), 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[0]));
    check(ort().CreateTensorWithDataAsOrtValue(memory, hidden.data(), hidden.size() * 4, stateShape.data(), 2,
        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1]));
    check(ort().CreateTensorWithDataAsOrtValue(
        memory, cell.data(), cell.size() * 4, stateShape.data(), 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[2]));
    char const* inputNames[] = { "audio_input", "hidden_state", "cell_state" };
    char const* outputNames[] = { "vad_output", "new_hidden_state", "new_cell_state" };
    auto const total = static_cast<std::int64_t>(fixture.hour.size());
    float speech = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        // Context and states go back to zero so that an iteration starts as a new stream rather
        // than continuing the previous one.
        std::fill(audio.begin(), audio.end(), 0.0F);
        std::fill(hidden.begin(), hidden.end(), 0.0F);
        std::fill(cell.begin(), cell.end(), 0.0F);
        for (std::int64_t offset = 0; offset < total; offset += 4096) {
            // Must come before the new samples are copied in: it moves the last 64 samples of the
            // previous window to the front, and the next copy overwrites their old place. For the
            // first window these are zeros.
            std::copy(audio.end() - 64, audio.end(), audio.begin());
            auto const end = std::min(offset + 4096, total);
            float const* samples = fixture.hour.data();
            std::copy(samples + offset, samples + end, audio.begin() + 64);
            // Fills a short last window by repeating the final sample. The hour is 14,062 full
            // windows and one of 2,048 samples, so that one gets 2,048 repeats; for a full window
            // the range is empty.
            std::fill(
                audio.begin() + 64 + (end - offset), audio.end(), fixture.hour[static_cast<std::size_t>(end - 1)]);
            // Null entries make the runtime allocate the outputs itself, so they belong to this
            // loop and are released below, once the values have been copied out.
            OrtValue* outputs[3] = {};
            check(ort().Run(session, nullptr, inputNames, inputs, 3, outputNames, 3, outputs));
            float* values = nullptr;
            check(ort().GetTensorMutableData(outputs[0], reinterpret_cast<void**>(&values)));
            speech += *values;
            check(ort().GetTensorMutableData(outputs[1], reinterpret_cast<void**>(&values)));
            // Writing into the wrapped vector is what hands this state to the next window's call.
            std::copy(values, values + 128, hidden.begin());
            check(ort().GetTensorMutableData(outputs[2], reinterpret_cast<void**>(&values)));
            std::copy(values, values + 128, cell.begin());
            for (auto* output : outputs) {
                ort().ReleaseValue(output);
            }
        }
        runtimeSeconds = since(start);
    }
    // Uses the summed outputs, so that reading them cannot be optimised away.
    benchmark::DoNotOptimize(speech);
    state.counters["rtf"] = runtimeSeconds / hourSeconds;
    // The tensors go before the vectors they point into, and the session before the environment it
    // was created in.
    for (auto* input : inputs) {
        ort().ReleaseValue(input);
    }
    ort().ReleaseMemoryInfo(memory);
    ort().ReleaseSession(session);
    ort().ReleaseEnv(env);
}

void Process(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    VadManager manager(velquor::VadConfig::defaults(), fixture.model);
    std::size_t windows = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        windows = lumora::syncWait(manager.process(fixture.hour)).size();
        processSeconds = since(start);
    }
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["rtf"] = processSeconds / hourSeconds;
    // Needs RuntimeOwnCalls to have run earlier in the same process.
    state.counters["of_runtime"] = processSeconds / runtimeSeconds;
}

void Streaming(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    VadManager manager(velquor::VadConfig::defaults(), fixture.model);
    auto const total = static_cast<std::int64_t>(fixture.hour.size());
    double seconds = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto stream = VadManager::makeStreamState();
        for (std::int64_t offset = 0; offset < total; offset += 4096) {
            float const* samples = fixture.hour.data();
            // The state is moved into the call and taken back from its result, so the windows have
            // to go in order, one at a time. Building each chunk's vector counts towards the
            // measured time, and the last chunk is passed with its 2,048 samples, unpadded.
            auto result = lumora::syncWait(manager.processStreamingChunk(
                std::vector<float>(samples + offset, samples + std::min(offset + 4096, total)), std::move(stream)));
            events += result.event ? 1 : 0;
            stream = std::move(result.state);
        }
        seconds = since(start);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["rtf"] = seconds / hourSeconds;
    state.counters["of_runtime"] = seconds / runtimeSeconds;
}

void Segmentation(benchmark::State& state)
{
    // No model is given, since the window results are made up here instead of predicted.
    VadManager manager(velquor::VadConfig::defaults(), nullptr);
    auto const total = static_cast<std::int64_t>(hourSeconds * 16000);
    // Division rounded up, so a partial last window gets a result too: 57,600,000 samples give
    // 14,063.
    std::vector<velquor::VadResult> results(static_cast<std::size_t>((total + 4095) / 4096));
    for (auto& result : results) {
        // The same high probability in each window leaves no silence at which a segment could end.
        result.probability = 0.9F;
    }
    std::size_t segments = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        segments = lumora::syncWait(manager.segmentSpeech(results, total)).size();
        seconds = since(start);
    }
    state.counters["segments"] = static_cast<double>(segments);
    // Reports 0 when Process has not run, for instance when a filter selects this row alone.
    state.counters["of_process"] = processSeconds > 0 ? seconds / processSeconds : 0;
}

// Writes 16 kHz mono 16-bit PCM with a 44-byte header, the samples repeated the given number of
// times. The integers go out in the host's byte order, which matches WAV on a little-endian
// machine.
void writeWav(std::filesystem::path const& path, std::vector<float> const& samples, int repeats)
{
    std::ofstream out(path, std::ios::binary);
    auto const u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto const u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    // The size field has 32 bits: two hours take 230,400,000 bytes, and about 37 hours would be
    // the limit.
    auto const bytes = static_cast<std::uint32_t>(samples.size() * 2 * static_cast<std::size_t>(repeats));
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of tag and length, so it is the 44-byte header less
    // 8, plus the data.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    // Bytes per second: 16,000 samples of 2 bytes. The next two values are the bytes per frame and
    // the bits per sample.
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::vector<std::int16_t> pcm(samples.size());
    // Clamping first keeps the product within 16 bits, as converting an out-of-range float is
    // undefined. The cast truncates, so 0.5 becomes 16,383.
    std::transform(samples.begin(), samples.end(), pcm.begin(),
        [](float s) { return static_cast<std::int16_t>(std::clamp(s, -1.0F, 1.0F) * 32767.0F); });
    // Converted once and written repeatedly, so the two-hour file needs no two-hour buffer.
    for (int r = 0; r < repeats; ++r) {
        out.write(reinterpret_cast<char const*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
}

void FilePeakMemory(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    lumora::test::TemporaryFolder folder("vad-bench");
    writeWav(folder / "one-hour.wav", fixture.hour, 1);
    writeWav(folder / "two-hours.wav", fixture.hour, 2);
    VadManager manager(velquor::VadConfig::defaults(), fixture.model);
    double growth[2] = {};
    for (auto _ : state) {
        for (int hours = 1; hours <= 2; ++hours) {
            malloc_trim(0); // the heap gives back what earlier rows freed, so each call starts from what it holds
            // Brings the high-water mark down to the present level. Otherwise the peak of an
            // earlier row, or of writing the files, could hide that of this call.
            resetPeakResident();
            auto const before = statusKilobytes("VmRSS");
            auto const results
                = lumora::syncWait(manager.process(folder / (hours == 1 ? "one-hour.wav" : "two-hours.wav")));
            // Read while the results are still alive, so they count in the growth. The status
            // values are in kB, hence the division to MiB.
            growth[hours - 1] = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
            benchmark::DoNotOptimize(results.size());
        }
    }
    state.counters["peak_growth_1h_MiB"] = growth[0];
    state.counters["peak_growth_2h_MiB"] = growth[1];
    state.counters["ratio_2h_1h"] = growth[0] > 0 ? growth[1] / growth[0] : 0;
}

} // namespace

// Rows run in the order registered here, and that order matters: RuntimeOwnCalls sets the time
// that Process and Streaming divide by, and Process the one for Segmentation. A single iteration
// makes the stored seconds those of the whole row.
BENCHMARK(RuntimeOwnCalls)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Process)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Streaming)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Segmentation)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FilePeakMemory)->Unit(benchmark::kSecond)->Iterations(1);
