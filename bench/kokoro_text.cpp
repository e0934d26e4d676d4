// Ten minutes of English prose (1,500 words, as read at 150 words a minute) to WAV bytes through the Kokoro manager:
// its front end (the normaliser, the CMUdict lexicon and a random-weight English grapheme-to-phoneme pair of real size
// for the words the lexicon lacks), passes of at most 510 phonemes, and kokoro_pipeline.py's random-weight stages of
// the real network's size (bench/kokoro_text.py). Beside it, the runtime's own C API calls for the very same stage
// predictions, recorded from one run of the manager and replayed with the inputs it gave them, in the same run.
//
// "TextToWav" times the two in alternation (three rounds, each side first in turn) and reports their medians: the
// manager's time as a share of the runtime's ("of_runtime"; the goal is 1.15 or less) and its real-time factor
// ("rtf": seconds of work per second of audio). "PeakMemory" speaks 10 and 20 minutes of prose, each in a child
// process of its own: the child's peak resident set ("peak_MiB") and its growth over the loaded manager
// ("growth_MiB"), and each as a share of the 10-minute one ("peak_of_ten", "growth_of_ten"; the goal is 2.1 or less).
#include <benchmark/benchmark.h>

#include "engine/foundation/Repo.hpp"
#include "engine/tts/kokoro/VovoziVerManager.hpp"
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "ChildRun.hpp"
#include "EnglishProse.hpp"
#include "KokoroReplay.hpp"
#include "ProcessStatus.hpp"
#include "SideBySide.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t wordsPerMinute = 150;
constexpr int rounds = 3;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The files: the stages, vocabulary and default voice where a finished download leaves them, and the lexicon and
// grapheme-to-phoneme pair in the cache folder the front end reads (the process's cache folder is pointed here).
struct Files {
    lumora::test::TemporaryFolder folder { "kokoro-text-bench" };

    static Files& shared()
    {
        static Files files;
        return files;
    }

    std::filesystem::path variantFolder() const
    {
        return folder.path() / velquor::folderName(velquor::Repo::vovoziVer);
    }

private:
    Files()
    {
        ::setenv("HOME", folder.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        auto const kokoro = folder.path() / "cache/velquor/Models/kokoro";
        lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/kokoro_text.py",
            variantFolder(), "'" + kokoro.string() + "'");
        std::filesystem::copy(std::filesystem::path(LUMORA_MODEL_WEIGHTS) / "kokoro-js-1.2.1/af_heart.bin",
            variantFolder() / "af_heart.bin");
    }
};

// A loaded store and the manager over it, its lexicon read and its models warm.
struct Speaker {
    explicit Speaker(lumora::ThreadPool& pool)
        : store(std::make_shared<velquor::VovoziVerModelStore>(Files::shared().folder.path(),
            velquor::VovoziVerComputeUnits::defaultUnits(), velquor::VovoziVerVariant::english, pool))
        , manager(velquor::VovoziVerVariant::english, std::nullopt, Files::shared().folder.path(),
              velquor::VovoziVerComputeUnits::defaultUnits(), store, pool)
    {
        lumora::syncWait(store->loadIfNeeded());
        lumora::syncWait(manager.synthesize("Warm up, and read the lexicon once."));
    }

    std::shared_ptr<velquor::VovoziVerModelStore> store;
    velquor::VovoziVerManager manager;
};

struct Fixture {
    lumora::ThreadPool pool { 1 };
    Speaker speaker { pool };
    std::string text = lumora::bench::englishProse(10 * wordsPerMinute);
    std::vector<lumora::bench::RecordedCall> calls;
    double audioSeconds = 0;
    std::size_t phonemes = 0;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

private:
    Fixture()
    {
        phonemes = lumora::syncWait(speaker.manager.phonemes(text)).size();
        lumora::bench::recordStages(*speaker.store, calls,
            [&] { audioSeconds = lumora::syncWait(speaker.manager.synthesizeDetailed(text)).durationSeconds(); });
    }
};

void TextToWav(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    lumora::bench::RuntimeReplay replay(
        lumora::bench::runtimeStages(*fixture.speaker.store, Files::shared().variantFolder()), fixture.calls);
    lumora::bench::SideBySide medians;
    std::size_t wavBytes = 0;
    for (auto _ : state) {
        medians = lumora::bench::alternate(
            rounds, [&] { wavBytes = lumora::syncWait(fixture.speaker.manager.synthesize(fixture.text)).size(); },
            [&] { replay.runAll(); });
        state.SetIterationTime(medians.first);
    }
    state.counters["manager_s"] = medians.first;
    state.counters["runtime_s"] = medians.second;
    state.counters["of_runtime"] = medians.first / medians.second;
    state.counters["rtf"] = medians.first / fixture.audioSeconds;
    state.counters["audio_min"] = fixture.audioSeconds / 60;
    state.counters["passes"] = static_cast<double>(fixture.calls.size()) / velquor::allVovoziVerStages.size();
    state.counters["phoneme_bytes"] = static_cast<double>(fixture.phonemes);
    state.counters["wav_MiB"] = static_cast<double>(wavBytes) / (1 << 20);
}

struct ChildRun {
    double seconds = 0;
    double audioSeconds = 0;
    double loadedKilobytes = 0;
    double peakKilobytes = 0;
};

ChildRun speakInChild(std::size_t minutes)
{
    lumora::ThreadPool pool(1);
    Speaker speaker(pool);
    auto const text = lumora::bench::englishProse(minutes * wordsPerMinute);
    ChildRun run;
    run.loadedKilobytes = static_cast<double>(lumora::bench::statusKilobytes("VmRSS"));
    lumora::bench::resetPeakResident();
    auto const start = Clock::now();
    auto const wav = lumora::syncWait(speaker.manager.synthesize(text));
    run.seconds = secondsSince(start);
    run.peakKilobytes = static_cast<double>(lumora::bench::statusKilobytes("VmHWM"));
    run.audioSeconds = static_cast<double>(wav.size() - 44) / 2 / 24000;
    return run;
}

std::map<std::size_t, ChildRun> childRuns;

void PeakMemory(benchmark::State& state)
{
    auto const minutes = static_cast<std::size_t>(state.range(0));
    Files::shared();
    ChildRun run;
    for (auto _ : state) {
        auto const got = lumora::bench::runInChild<ChildRun>([&] { return speakInChild(minutes); });
        if (!got) {
            state.SkipWithError("the speaking child failed");
            return;
        }
        run = *got;
        state.SetIterationTime(run.seconds);
    }
    childRuns[minutes] = run;
    state.counters["audio_min"] = run.audioSeconds / 60;
    state.counters["peak_MiB"] = run.peakKilobytes / 1024;
    state.counters["growth_MiB"] = (run.peakKilobytes - run.loadedKilobytes) / 1024;
    auto const ten = childRuns.find(10);
    if (minutes == 20 && ten != childRuns.end()) {
        state.counters["peak_of_ten"] = run.peakKilobytes / ten->second.peakKilobytes;
        state.counters["growth_of_ten"]
            = (run.peakKilobytes - run.loadedKilobytes) / (ten->second.peakKilobytes - ten->second.loadedKilobytes);
    }
}

} // namespace

// The children first, while this process holds nothing but the files.
BENCHMARK(PeakMemory)->Arg(10)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(TextToWav)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
