// One partial pass of the local Parakeet recogniser over 10 s of dictation: the recogniser's own work (the copy of the
// buffer, the quiet and steadiness gates, the gain, the float samples, the cleaning of the text and the partial
// window) beside the engine call it makes, in the same run. The engine is the application's adapter over the designed
// version 3 bundle of the engine tests, loaded from a models folder. Rows run at the tones' own level (peak 0.3, above
// the gain's reach) and at a quarter of it, which the gain raises. The recogniser's rows report their time as a share
// of the engine call on the same audio ("of_engine"; the goal is under 0.05).
#include <benchmark/benchmark.h>

#include "audio/TranscriptAgreement.hpp"
#include "engine/AsrTestBundle.hpp"
#include "engine/asr/AsrModelVersion.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "recognizers/local/LocalPartialWindow.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"
#include "recognizers/local/VelquorParakeetEngine.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace lumora;

constexpr std::size_t tenSecondsBytes = 10 * 16'000 * 2;

std::string trimmed(std::string_view text)
{
    auto const blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto const first = std::find_if_not(text.begin(), text.end(), blank);
    auto const last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// The first 10 s of the designed 12 s tone recording, at `percent` of its level.
PCMBytes tones(int percent)
{
    std::ifstream in(velquor::test::ToneRecording::named("tones_12s").file, std::ios::binary);
    PCMBytes wav { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (wav.size() < 44 + tenSecondsBytes) {
        throw std::runtime_error("the tone recording is too short");
    }
    PCMBytes pcm(wav.begin() + 44, wav.begin() + 44 + tenSecondsBytes);
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        auto const value = static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)) * percent / 100;
        pcm[i] = static_cast<std::uint8_t>(value & 0xFF);
        pcm[i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    }
    return pcm;
}

struct Fixture {
    test::TemporaryFolder folder { "parakeet-partial-bench" };
    ThreadPool pool { 2 };
    std::shared_ptr<VelquorParakeetEngine> engine;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

private:
    // The bundle laid out as the version 3 repository of a models folder, loaded by the adapter as in production.
    Fixture()
    {
        auto const& models = velquor::test::TdtTestModels::shared();
        auto const repository = folder.path() / velquor::folderName(velquor::Repo::parakeetV3);
        fs::create_directories(repository);
        std::pair<char const*, char const*> const files[] = { { "Preprocessor.mlmodelc", "Preprocessor.mlmodelc" },
            { "Encoder.mlmodelc", "Encoder.mlmodelc" }, { "Decoder.mlmodelc", "Decoder.mlmodelc" },
            { "JointV3.mlmodelc", "JointDecisionv3.mlmodelc" }, { "vocab_v3.json", "parakeet_vocab.json" } };
        for (auto const& [from, to] : files) {
            fs::copy(models.folder() / from, repository / to, fs::copy_options::recursive);
        }
        velquor::ModelHub::setOfflineMode(true); // nothing leaves the machine
        engine = VelquorParakeetEngine::create({ repository, &pool, velquor::BundleHub::standard() });
        syncWait(engine->prepare());
    }
};

// One level's audio, the engine's text for it and the engine call's seconds.
struct Level {
    PCMBytes pcm;
    std::vector<float> samples;
    std::string text;
    double engineSeconds = 0;
};

Level& level(int percent)
{
    static std::array<Level, 2> levels;
    auto& chosen = levels[percent == 100 ? 0 : 1];
    if (chosen.pcm.empty()) {
        chosen.pcm = tones(percent);
        chosen.samples = parakeetPartialSamples(chosen.pcm).value();
        chosen.text = syncWait(Fixture::shared().engine->transcribe(chosen.samples, "en"));
    }
    return chosen;
}

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void EngineCall(benchmark::State& state)
{
    auto& audio = level(static_cast<int>(state.range(0)));
    auto& engine = *Fixture::shared().engine;
    std::string text;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto samples = audio.samples; // the pass moves its own copy in
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        text = syncWait(engine.transcribe(std::move(samples), "en"));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    audio.engineSeconds = state.iterations() ? seconds / static_cast<double>(state.iterations()) : 0;
    if (text.empty()) {
        state.SkipWithError("the engine heard nothing");
    }
    state.SetLabel(text.substr(0, 40));
}

void RecognizerWork(benchmark::State& state)
{
    auto& audio = level(static_cast<int>(state.range(0)));
    LocalAudioBufferStore buffer;
    buffer.append(audio.pcm);
    // The window and agreement as a previous pass left them: a hypothesis one word shorter.
    LocalPartialWindow startWindow;
    TranscriptAgreement startAgreement;
    auto const shorter = audio.text.substr(0, audio.text.rfind(' '));
    startWindow.partialStep(*cleanedTranscript(trimmed(shorter)), startAgreement, buffer);

    std::size_t shown = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto const bytes = buffer.data();
        auto samples = parakeetPartialSamples(bytes);
        benchmark::DoNotOptimize(samples);
        auto window = startWindow;
        auto agreement = startAgreement;
        if (auto const cleaned = cleanedTranscript(trimmed(audio.text))) {
            auto const outcome = window.partialStep(*cleaned, agreement, buffer);
            shown += outcome.text ? outcome.text->size() : 0;
        }
    }
    auto const seconds = secondsPerIteration(start, state);
    if (audio.engineSeconds > 0) {
        state.counters["of_engine"] = seconds / audio.engineSeconds;
    }
    if (shown == 0 || buffer.byteCount() != tenSecondsBytes) {
        state.SkipWithError("the pass showed nothing or cut the buffer");
    }
}

// The pass's steps alone, to see where its time goes: the buffer's copy, the two gates, what the engine hears (the
// gates, the gain and the floats, as the pass makes them), the gain and then the floats as two whole passes (the form
// the pass had before), and the cleaning of the text with the partial window.
void Copy(benchmark::State& state)
{
    LocalAudioBufferStore buffer;
    buffer.append(level(static_cast<int>(state.range(0))).pcm);
    for (auto _ : state) {
        auto bytes = buffer.data();
        benchmark::DoNotOptimize(bytes);
    }
}

void Gates(benchmark::State& state)
{
    auto const& pcm = level(static_cast<int>(state.range(0))).pcm;
    for (auto _ : state) {
        benchmark::DoNotOptimize(isQuietAudio(pcm));
        benchmark::DoNotOptimize(speechContrastRatio(pcm, 16'000));
    }
}

void PartialSamples(benchmark::State& state)
{
    auto const& pcm = level(static_cast<int>(state.range(0))).pcm;
    for (auto _ : state) {
        auto samples = parakeetPartialSamples(pcm);
        benchmark::DoNotOptimize(samples);
    }
}

void GainThenFloats(benchmark::State& state)
{
    auto const& pcm = level(static_cast<int>(state.range(0))).pcm;
    for (auto _ : state) {
        auto samples = floatSamples(normalizedRecognitionAudio(pcm));
        benchmark::DoNotOptimize(samples);
    }
}

void CleaningAndWindow(benchmark::State& state)
{
    auto const& audio = level(static_cast<int>(state.range(0)));
    LocalAudioBufferStore buffer;
    buffer.append(audio.pcm);
    LocalPartialWindow startWindow;
    TranscriptAgreement startAgreement;
    startWindow.partialStep(
        *cleanedTranscript(trimmed(audio.text.substr(0, audio.text.rfind(' ')))), startAgreement, buffer);
    for (auto _ : state) {
        auto window = startWindow;
        auto agreement = startAgreement;
        auto const outcome = window.partialStep(*cleanedTranscript(trimmed(audio.text)), agreement, buffer);
        benchmark::DoNotOptimize(outcome);
    }
}

BENCHMARK(EngineCall)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(RecognizerWork)->Arg(100)->Arg(25)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(Copy)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gates)->Arg(100)->Arg(25)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartialSamples)->Arg(100)->Arg(25)->Unit(benchmark::kMicrosecond);
BENCHMARK(GainThenFloats)->Arg(100)->Arg(25)->Unit(benchmark::kMicrosecond);
BENCHMARK(CleaningAndWindow)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
