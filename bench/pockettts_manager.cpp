// The PocketTTS manager's one-shot synthesis and its voice cloning, each beside the runtime's own C API doing the
// same work in the same run.
//
// "OneShot" speaks an hour of English prose (9,000 words, as read at 150 words a minute; the environment's
// LUMORA_POCKETTTS_MINUTES gives another span, printed as "text_min") through the manager to one result in the voice
// "alba", on random-weight models of the real interface (bench/pockettts_session.py: 1024 wide, caches of 512 x 16 x
// 64, a Mimi decoder to 1,920 samples a frame, the end of speech designed at a cache position so that a chunk of 40
// tokens speaks 130 frames), with 6 layers (the English pack) and with 24 as the worst case (laid out as the German
// 24-layer pack, speaking the same prose). Beside it the runtime's calls make the same predictions for the same chunks
// (bench/PocketTtsReference.hpp), without the joining, post-processing and WAV encoding the manager does besides. The
// two run in alternation (three rounds, each side first in turn); the row reports the manager's median as a share of
// the runtime's ("of_runtime"; the goal is 1.10 or less) and its real-time factor ("rtf": seconds of work per second
// of audio).
//
// "Kept" speaks the span and twice the span one-shot on 6 layers, each in a child process of its own, and reports the
// child's peak resident set ("peak_MiB"), its growth over the initialised manager ("growth_MiB"), and each for twice
// the span as a share of the span's ("peak_of_one", "growth_of_one"; the goal is 2.1 or less): the result holds every
// frame, so the growth follows the text.
//
// "Cloning" clones ten seconds of audio on a random-weight encoder of the real interface ("audio" [1, 1, 240000] to
// "conditioning" [1, 125, 1024], three 1024-wide projections) through the voice cloner, beside the runtime's call
// running the same prediction over its own buffers and copying the same 125 frames out ("of_runtime"; the goal is
// 1.05 or less). Under load, run the cloning rows with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>

#include "engine/foundation/PocketTtsModelPlacement.hpp"
#include "engine/foundation/PocketTtsPrecision.hpp"
#include "engine/tts/pocket/PocketTtsManager.hpp"
#include "engine/tts/pocket/PocketTtsVoiceCloner.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "ChildRun.hpp"
#include "EnglishProse.hpp"
#include "PocketTtsReference.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"
#include "SideBySide.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::check;
using velquor::PocketTtsVoiceCloner;

using Clock = std::chrono::steady_clock;

constexpr std::size_t wordsPerMinute = 150;
constexpr int rounds = 3;
constexpr float temperature = 0.7F;

// The span of text spoken: an hour unless the environment gives another.
std::int64_t spanMinutes()
{
    char const* given = std::getenv("LUMORA_POCKETTTS_MINUTES");
    auto const minutes = given ? std::atoll(given) : 0;
    return minutes > 0 ? minutes : 60;
}

std::string const& spanText()
{
    static std::string const prose
        = lumora::bench::repeatedEnglishProse(static_cast<std::size_t>(spanMinutes()) * wordsPerMinute);
    return prose;
}

// The packs of 6 layers are English; those of 24, such as German's, speak the same English prose here.
velquor::PocketTtsLanguage languageOf(int layers)
{
    return layers == 24 ? velquor::PocketTtsLanguage::german24L : velquor::PocketTtsLanguage::english;
}

// The classic pack of each layer count, each where a finished download leaves it under its own base folder.
class Packs {
public:
    static std::filesystem::path base(int layers)
    {
        static Packs packs;
        auto const made = packs.bases_.find(layers);
        if (made != packs.bases_.end()) {
            return made->second;
        }
        auto const folder = packs.folder_.path() / ("layers" + std::to_string(layers));
        lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/pockettts_session.py",
            root(folder, layers), "- " + std::to_string(layers));
        return packs.bases_[layers] = folder;
    }

    static std::filesystem::path root(std::filesystem::path const& base, int layers)
    {
        return base / "Models/pocket-tts" / velquor::repoSubdirectory(languageOf(layers));
    }

private:
    lumora::test::TemporaryFolder folder_ { "pockettts-manager-packs" };
    std::map<int, std::filesystem::path> bases_;
};

// An initialised manager of the classic placement.
struct Speaker {
    Speaker(int layers, lumora::ThreadPool& pool)
        : manager("alba", languageOf(layers), Packs::base(layers), velquor::PocketTtsPrecision::fp16,
            velquor::PocketTtsModelPlacement::gpu, pool)
    {
        lumora::syncWait(manager.initialize());
    }

    velquor::PocketTtsSynthesizer::SynthesisResult speak(std::string const& text)
    {
        return lumora::syncWait(manager.synthesizeDetailed(text, std::nullopt, temperature));
    }

    velquor::PocketTtsManager manager;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void OneShot(benchmark::State& state)
{
    auto const layers = static_cast<int>(state.range(0));
    lumora::ThreadPool pool(1);
    Speaker speaker(layers, pool);
    auto& store = speaker.manager.modelStore();
    auto const voice = lumora::syncWait(store.voiceData("alba"));
    lumora::bench::ClassicReference reference(
        Packs::root(Packs::base(layers), layers), store, voice, spanText(), languageOf(layers));
    lumora::bench::SideBySide medians;
    std::int64_t byManager = 0;
    lumora::bench::Spoken byRuntime;
    for (auto _ : state) {
        medians = lumora::bench::alternate(
            rounds, [&] { byManager = speaker.speak(spanText()).frameCount; }, [&] { byRuntime = reference.speak(); });
        state.SetIterationTime(medians.first);
    }
    // The same work on both sides.
    if (byManager != byRuntime.frames) {
        state.SkipWithError(("the manager spoke " + std::to_string(byManager) + " frames, the runtime's calls "
            + std::to_string(byRuntime.frames))
                                .c_str());
        return;
    }
    benchmark::DoNotOptimize(byRuntime.checksum);
    auto const audioSeconds = static_cast<double>(byManager) * 1920 / 24000;
    state.counters["text_min"] = static_cast<double>(spanMinutes());
    state.counters["audio_min"] = audioSeconds / 60;
    state.counters["manager_s"] = medians.first;
    state.counters["runtime_s"] = medians.second;
    state.counters["of_runtime"] = medians.first / medians.second;
    state.counters["rtf"] = medians.first / audioSeconds;
}

struct KeptRun {
    double seconds = 0;
    double frames = 0;
    double startedKilobytes = 0;
    double peakKilobytes = 0;
};

// Measures once the result, with every frame in it, has been handed back.
KeptRun keptInChild(std::int64_t minutes)
{
    lumora::ThreadPool pool(1);
    Speaker speaker(6, pool);
    auto const text = lumora::bench::repeatedEnglishProse(static_cast<std::size_t>(minutes) * wordsPerMinute);
    speaker.speak("Warm up.");
    KeptRun run;
    run.startedKilobytes = static_cast<double>(lumora::bench::statusKilobytes("VmRSS"));
    lumora::bench::resetPeakResident();
    auto const start = Clock::now();
    auto const result = speaker.speak(text);
    run.seconds = secondsSince(start);
    run.peakKilobytes = static_cast<double>(lumora::bench::statusKilobytes("VmHWM"));
    run.frames = static_cast<double>(result.frameCount);
    return run;
}

std::map<std::int64_t, KeptRun> keptRuns;

void Kept(benchmark::State& state)
{
    auto const minutes = state.range(0);
    Packs::base(6);
    KeptRun run;
    for (auto _ : state) {
        auto const got = lumora::bench::runInChild<KeptRun>([&] { return keptInChild(minutes); });
        if (!got) {
            state.SkipWithError("the speaking child failed");
            return;
        }
        run = *got;
        state.SetIterationTime(run.seconds);
    }
    keptRuns[minutes] = run;
    state.counters["text_min"] = static_cast<double>(minutes);
    state.counters["audio_min"] = run.frames * 1920 / 24000 / 60;
    state.counters["peak_MiB"] = run.peakKilobytes / 1024;
    state.counters["growth_MiB"] = (run.peakKilobytes - run.startedKilobytes) / 1024;
    auto const one = keptRuns.find(spanMinutes());
    if (minutes == 2 * spanMinutes() && one != keptRuns.end()) {
        state.counters["peak_of_one"] = run.peakKilobytes / one->second.peakKilobytes;
        state.counters["growth_of_one"]
            = (run.peakKilobytes - run.startedKilobytes) / (one->second.peakKilobytes - one->second.startedKilobytes);
    }
}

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

// The children first, while this process holds nothing but the files.
BENCHMARK(Kept)->Arg(spanMinutes())->Arg(2 * spanMinutes())->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(OneShot)->Arg(6)->Arg(24)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(CloningRuntime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cloning)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
