// A PocketTTS session speaking ten minutes of English prose (1,500 words, as read at 150 words a minute) in the voice
// "alba" (a snapshot of 126 positions) on random-weight models of the real interface (bench/pockettts_session.py: 6
// layers 1024 wide, caches of 512 x 16 x 64, a Mimi decoder to 1,920 samples a frame, the end of speech designed at a
// cache position so that a chunk of 40 tokens speaks 130 frames), its frames read as they come by a task on the
// session's executor (a reader thread woken for each frame costs the session more under load). "Classic" feeds the
// caches as tensors from call to call; "State" keeps them in the stateful model's float16 state. Beside each, the
// runtime's own C API makes the same predictions in the same run: for every chunk of the same text the voice's
// cache restored, the chunk's token rows conditioned, then flow step, flow decoder and Mimi decoder until the same end
// of speech, over its own buffers, each call's outputs fed to the next.
//
// "Speak" times the two in alternation (three rounds, each side first in turn) and reports their medians: the
// session's time as a share of the runtime's ("of_runtime"; the goal is 1.10 or less for classic, 1.15 for the
// state) and its real-time factor ("rtf": seconds of work per second of audio). "Unread" speaks 10 and 20 minutes of
// prose to a stream nobody reads, each in a child process of its own, and reports the child's peak resident set
// ("peak_MiB"), its growth over the started session ("growth_MiB"), and each as a share of the 10-minute one
// ("peak_of_ten", "growth_of_ten"; the goal is 2.1 or less): the unread frames are kept, so the growth is linear.
#include <benchmark/benchmark.h>

#include "engine/foundation/PocketTtsModelPlacement.hpp"
#include "engine/foundation/PocketTtsPrecision.hpp"
#include "engine/tts/pocket/PocketTtsConstants.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsSession.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/Task.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "ChildRun.hpp"
#include "EnglishProse.hpp"
#include "PocketTtsReference.hpp"
#include "PocketTtsRuntime.hpp"
#include "ProcessStatus.hpp"
#include "SideBySide.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using lumora::bench::api;
using lumora::bench::CarriedCaches;
using lumora::bench::ClassicReference;
using lumora::bench::pointers;
using lumora::bench::Runtime;
using lumora::bench::RuntimeMimi;
using lumora::bench::Spoken;
using velquor::PocketTtsModelPlacement;

constexpr std::size_t wordsPerMinute = 150;
constexpr int rounds = 3;
constexpr std::int64_t width = lumora::bench::pocketWidth;
constexpr std::int64_t capacity = lumora::bench::pocketCapacity;
constexpr float temperature = 0.7F;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string const& tenMinutes()
{
    static std::string const prose = lumora::bench::englishProse(10 * wordsPerMinute);
    return prose;
}

bool isState(PocketTtsModelPlacement placement) { return placement == PocketTtsModelPlacement::aneState; }

// The two packs, each where a finished download leaves it under its own base folder.
struct Files {
    lumora::test::TemporaryFolder folder { "pockettts-session-bench" };

    static Files& shared()
    {
        static Files files;
        return files;
    }

    std::filesystem::path base(PocketTtsModelPlacement placement) const
    {
        return folder.path() / (isState(placement) ? "state" : "classic");
    }

    static std::filesystem::path root(std::filesystem::path const& base)
    {
        return base / "Models/pocket-tts/v2.1/english";
    }

private:
    Files()
    {
        lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/pockettts_session.py",
            root(base(PocketTtsModelPlacement::gpu)),
            "'" + root(base(PocketTtsModelPlacement::aneState)).string() + "'");
    }
};

// A loaded store and its voice.
struct Speaker {
    Speaker(PocketTtsModelPlacement placement, lumora::ThreadPool& pool)
        : store(velquor::PocketTtsLanguage::english, Files::shared().base(placement), velquor::PocketTtsPrecision::fp16,
            placement, pool)
        , pool(pool)
    {
        lumora::syncWait(store.loadIfNeeded());
        voice = lumora::syncWait(store.voiceData("alba"));
    }

    std::shared_ptr<velquor::PocketTtsSession> start() const
    {
        return lumora::syncWait(
            velquor::PocketTtsSynthesizer::makeSession(const_cast<velquor::PocketTtsModelStore*>(&store), voice,
                temperature, 42, velquor::PocketTtsLanguage::english, pool));
    }

    velquor::PocketTtsModelStore store;
    lumora::ThreadPool& pool;
    velquor::PocketTtsVoiceData voice;
};

// A consuming task, resumed on the session's executor for each frame.
lumora::Task<Spoken> readAll(velquor::PocketTtsSession& session)
{
    Spoken spoken;
    while (auto frame = co_await session.frames().next()) {
        ++spoken.frames;
        spoken.checksum += frame->samples.back();
    }
    co_return spoken;
}

Spoken speak(Speaker const& speaker, std::string const& text)
{
    auto const session = speaker.start();
    session->enqueue(text);
    session->finish();
    auto const spoken = lumora::syncWait(readAll(*session));
    lumora::syncWait(session->finished());
    return spoken;
}

// The runtime's own calls for the classic pack, on the same text.
struct ClassicBeside : ClassicReference {
    explicit ClassicBeside(Speaker const& speaker)
        : ClassicReference(
            Files::root(Files::shared().base(PocketTtsModelPlacement::gpu)), speaker.store, speaker.voice, tenMinutes())
    {
    }
};

// The runtime's own calls for the state pack: the float16 states handed from call to call, the position carried.
class StateReference {
public:
    explicit StateReference(Speaker const& speaker)
    {
        auto const root = Files::root(Files::shared().base(PocketTtsModelPlacement::aneState));
        prefill_ = runtime_.open(root / "pocket_state.mlmodelc/prefill.onnx");
        generate_ = runtime_.open(root / "pocket_state.mlmodelc/generate.onnx");
        mimi_ = runtime_.open(root / "mimi_decoder.mlmodelc/model.onnx");
        auto const& snapshot = *speaker.voice.cacheSnapshot;
        auto const layers = static_cast<std::int64_t>(snapshot.layers.size());
        velquor::PocketTtsStateEngine::Fp16Snapshot const halves(snapshot, layers);
        voicePosition_ = snapshot.layers.at(0).offset;
        std::vector<std::string> stateInputs, stateOutputs;
        for (std::int64_t i = 0; i < layers; ++i) {
            for (char const* kind : { "k_cache", "v_cache" }) {
                stateInputs.push_back(kind + std::to_string(i));
                stateOutputs.push_back(std::string("new_") + kind + std::to_string(i));
            }
            voice_.push_back(halves.kBuffers[static_cast<std::size_t>(i)]);
            voice_.push_back(halves.vBuffers[static_cast<std::size_t>(i)]);
        }
        prefillNames_ = { "conditioning", "valid_len", "position" };
        prefillNames_.insert(prefillNames_.end(), stateInputs.begin(), stateInputs.end());
        prefillOutputs_ = { "new_position" };
        prefillOutputs_.insert(prefillOutputs_.end(), stateOutputs.begin(), stateOutputs.end());
        generateNames_ = { "sequence", "latent_init", "position" };
        generateNames_.insert(generateNames_.end(), stateInputs.begin(), stateInputs.end());
        generateOutputs_ = { "latent_final", "is_eos" };
        generateOutputs_.insert(generateOutputs_.end(), stateOutputs.begin(), stateOutputs.end());
        bos_ = speaker.store.constants().bosEmbedding;
        plans_ = lumora::bench::plan(speaker.store.constants(), tenMinutes());
    }

    Spoken speak()
    {
        auto const prefillInputNames = pointers(prefillNames_);
        auto const prefillOutputNames = pointers(prefillOutputs_);
        auto const generateInputNames = pointers(generateNames_);
        auto const generateOutputNames = pointers(generateOutputs_);
        RuntimeMimi mimi(runtime_, mimi_);
        std::vector<std::vector<std::uint16_t>> states(voice_.size());
        std::vector<float> noise(32, 0);
        Spoken spoken;
        for (auto const& chunk : plans_) {
            // The voice's state restored.
            std::vector<OrtValue*> initial;
            for (std::size_t i = 0; i < voice_.size(); ++i) {
                states[i] = voice_[i];
                initial.push_back(
                    runtime_.over(states[i], { 1, capacity, 16, 64 }, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16));
            }
            CarriedCaches carried(std::move(initial));
            std::vector<float> conditioning(256 * width, 0);
            std::copy(chunk.rows.begin(), chunk.rows.end(), conditioning.begin());
            std::vector<float> valid { static_cast<float>(chunk.count) };
            std::vector<float> at { static_cast<float>(voicePosition_) };
            auto const& prefilled = carried.run(prefill_, prefillInputNames,
                { runtime_.over(conditioning, { 1, 256, width }), runtime_.over(valid, { 1 }),
                    runtime_.over(at, { 1 }) },
                prefillOutputNames, 1);
            // The wrapped inputs stay until the first step's release: the Mimi decoder's first state is among them.
            auto position = lumora::bench::RuntimeCalls::floats(prefilled[0])[0];
            std::vector<float> sequence(bos_.begin(), bos_.begin() + 32);
            std::vector<OrtValue*> const* generated = nullptr;
            spoken.frames += lumora::bench::stepChunk(
                chunk, static_cast<std::int64_t>(position),
                [&] {
                    std::vector<float> now { position };
                    generated = &carried.run(generate_, generateInputNames,
                        { runtime_.over(sequence, { 1, 1, 32 }), runtime_.over(noise, { 1, 32 }),
                            runtime_.over(now, { 1 }) },
                        generateOutputNames, 2);
                    position += 1;
                    return lumora::bench::RuntimeCalls::floats((*generated)[1])[0];
                },
                [&] {
                    auto* latent = (*generated)[0];
                    spoken.checksum += mimi.decode(latent);
                    std::copy_n(lumora::bench::RuntimeCalls::floats(latent), 32, sequence.begin());
                    runtime_.releaseWrapped();
                });
            runtime_.releaseWrapped();
        }
        return spoken;
    }

private:
    Runtime runtime_;
    OrtSession* prefill_ = nullptr;
    OrtSession* generate_ = nullptr;
    OrtSession* mimi_ = nullptr;
    std::vector<std::string> prefillNames_, prefillOutputs_, generateNames_, generateOutputs_;
    std::vector<std::vector<std::uint16_t>> voice_;
    std::int64_t voicePosition_ = 0;
    std::vector<float> bos_;
    std::vector<lumora::bench::ChunkPlan> plans_;
};

// The two sides of one placement, alternating.
template <typename Reference>
void speakBeside(benchmark::State& state, PocketTtsModelPlacement placement)
{
    lumora::ThreadPool pool(1);
    Speaker const speaker(placement, pool);
    Reference reference(speaker);
    lumora::bench::SideBySide medians;
    Spoken bySession;
    Spoken byRuntime;
    for (auto _ : state) {
        medians = lumora::bench::alternate(
            rounds, [&] { bySession = speak(speaker, tenMinutes()); }, [&] { byRuntime = reference.speak(); });
        state.SetIterationTime(medians.first);
    }
    // The same work on both sides.
    if (bySession.frames != byRuntime.frames) {
        state.SkipWithError(("the session spoke " + std::to_string(bySession.frames) + " frames, the runtime's calls "
            + std::to_string(byRuntime.frames))
                                .c_str());
        return;
    }
    benchmark::DoNotOptimize(bySession.checksum + byRuntime.checksum);
    auto const audioSeconds = static_cast<double>(bySession.frames) * 1920 / 24000;
    state.counters["session_s"] = medians.first;
    state.counters["runtime_s"] = medians.second;
    state.counters["of_runtime"] = medians.first / medians.second;
    state.counters["rtf"] = medians.first / audioSeconds;
    state.counters["audio_min"] = audioSeconds / 60;
    state.counters["frames"] = static_cast<double>(bySession.frames);
}

void Speak(benchmark::State& state, PocketTtsModelPlacement placement)
{
    if (isState(placement)) {
        speakBeside<StateReference>(state, placement);
    } else {
        speakBeside<ClassicBeside>(state, placement);
    }
}

struct ChildRun {
    double seconds = 0;
    double frames = 0;
    double startedKilobytes = 0;
    double peakKilobytes = 0;
};

// Speaks to a stream nobody reads, and measures once the session has ended with every frame still in the stream.
ChildRun unreadInChild(PocketTtsModelPlacement placement, std::size_t minutes)
{
    lumora::ThreadPool pool(1);
    Speaker const speaker(placement, pool);
    auto const text = lumora::bench::englishProse(minutes * wordsPerMinute);
    speak(speaker, "Warm up.");
    auto const session = speaker.start();
    ChildRun run;
    run.startedKilobytes = static_cast<double>(lumora::bench::statusKilobytes("VmRSS"));
    lumora::bench::resetPeakResident();
    auto const start = Clock::now();
    session->enqueue(text);
    session->finish();
    lumora::syncWait(session->finished());
    run.seconds = secondsSince(start);
    run.peakKilobytes = static_cast<double>(lumora::bench::statusKilobytes("VmHWM"));
    // Counted only now: reading takes the frames out of the stream.
    while (session->frames().nextBlocking()) {
        ++run.frames;
    }
    return run;
}

std::map<std::pair<bool, std::size_t>, ChildRun> childRuns;

void Unread(benchmark::State& state, PocketTtsModelPlacement placement)
{
    auto const minutes = static_cast<std::size_t>(state.range(0));
    Files::shared();
    ChildRun run;
    for (auto _ : state) {
        auto const got = lumora::bench::runInChild<ChildRun>([&] { return unreadInChild(placement, minutes); });
        if (!got) {
            state.SkipWithError("the speaking child failed");
            return;
        }
        run = *got;
        state.SetIterationTime(run.seconds);
    }
    childRuns[{ isState(placement), minutes }] = run;
    state.counters["audio_min"] = run.frames * 1920 / 24000 / 60;
    state.counters["peak_MiB"] = run.peakKilobytes / 1024;
    state.counters["growth_MiB"] = (run.peakKilobytes - run.startedKilobytes) / 1024;
    auto const ten = childRuns.find({ isState(placement), 10 });
    if (minutes == 20 && ten != childRuns.end()) {
        state.counters["peak_of_ten"] = run.peakKilobytes / ten->second.peakKilobytes;
        state.counters["growth_of_ten"]
            = (run.peakKilobytes - run.startedKilobytes) / (ten->second.peakKilobytes - ten->second.startedKilobytes);
    }
}

} // namespace

// The children first, while this process holds nothing but the files.
BENCHMARK_CAPTURE(Unread, state, PocketTtsModelPlacement::aneState)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Speak, classic, PocketTtsModelPlacement::gpu)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Speak, state, PocketTtsModelPlacement::aneState)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
