// The whole-file diarizer's process() over a disk-backed recording of 1 h and 2 h, on the random-weight models of
// real size of bench/offline_embedding.py (bench/OfflineDiarizerBench.hpp), one run of each row; the arguments are
// minutes and case, 0 typical (two speakers in each window, a pause between them) and 1 the worst case (three accepted
// speakers in every window, so the most embeddings to cluster):
// - RuntimeAlone: the runtime's own C API making the same predictions over the same file, the reference: the
//   segmentation in batches of 32 windows, then per window the filterbank, the embedding of every speaker the stage
//   accepts (a fifth of the window or more), and the projection of every 32 embeddings;
// - Process: OfflineDiarizerManager::process, in a child process of its own so that its peak resident memory is its
//   own; the stages on one worker thread, as the reference runs on one, the clustering and reconstruction on the
//   caller's. "of_runtime" is its wall time over the reference's of the same row (goal: 1.10 or less);
//   "clustering_s_per_audio_hour" the agglomerative and VBx clustering alone, which grows with the square of the
//   embeddings; "peak_MiB" the child's peak resident set, the mapped recording included, and in the rows of twice
//   another row's length "peak_of_half" that peak over the other's (goal for 2 h over 1 h: 2.1 or less).
#include <benchmark/benchmark.h>

#include "engine/diarization/offline/OfflineDiarizerManager.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include "OfflineDiarizerBench.hpp"
#include "ProcessStatus.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using lumora::bench::OfflineDiarizerFiles;

int keyOf(int minutes, int crowded) { return minutes + 1000 * crowded; }

// By keyOf.
std::map<int, double> referenceSeconds;
std::map<int, double> peakKilobytes;

void RuntimeAlone(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const crowded = static_cast<int>(state.range(1));
    auto const key = keyOf(minutes, crowded);
    auto const source = OfflineDiarizerFiles::shared().open(minutes);
    lumora::bench::OfflineDiarizerReference reference(crowded);
    std::int64_t embeddings = 0;
    for (auto _ : state)
        embeddings = reference.run(source, referenceSeconds[key]);
    benchmark::DoNotOptimize(reference.checksum());
    state.counters["embeddings"] = double(embeddings);
    state.counters["s_per_audio_hour"] = referenceSeconds[key] * 60.0 / minutes;
}

// What the child reports of its run.
struct ChildRun {
    double seconds = 0;
    double clusteringSeconds = 0;
    double segments = 0;
    double peakKilobytes = 0;
};

// Runs in the child: loads the models, diarizes the recording once, and writes its figures to `out`.
[[noreturn]] void diarizeInChild(int minutes, int crowded, int out)
{
    int code = 0;
    try {
        auto& files = OfflineDiarizerFiles::shared();
        using lumora::coreml::MLModel;
        velquor::OfflineDiarizerModels models;
        models.segmentationModel = MLModel::load(files.model(OfflineDiarizerFiles::segmentationName(crowded)));
        models.fbankModel = MLModel::load(files.model("FBank"));
        models.embeddingModel = MLModel::load(files.model("Embedding"));
        models.pldaRhoModel = MLModel::load(files.model("PldaRho"));
        models.pldaPsi = std::vector<double>(128, 1.0);
        auto const source = files.open(minutes);
        lumora::ThreadPool worker(1);
        velquor::OfflineDiarizerManager manager({}, worker);
        manager.initialize(models);
        auto const start = std::chrono::steady_clock::now();
        auto const result = lumora::syncWait(manager.process(source, 0.0));
        ChildRun const run { std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            result.timings ? result.timings->speakerClusteringSeconds : 0, double(result.segments.size()),
            double(lumora::bench::statusKilobytes("VmHWM")) };
        if (::write(out, &run, sizeof run) != sizeof run)
            code = 2;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "child failed: %s\n", error.what());
        code = 1;
    }
    ::_exit(code);
}

void Process(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const crowded = static_cast<int>(state.range(1));
    auto const key = keyOf(minutes, crowded);
    // Written before the fork, so the child only reads them.
    auto& files = OfflineDiarizerFiles::shared();
    files.model(OfflineDiarizerFiles::segmentationName(crowded));
    files.recording(minutes);
    ChildRun run;
    for (auto _ : state) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        auto const child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            diarizeInChild(minutes, crowded, pipe[1]);
        }
        ::close(pipe[1]);
        auto const got = ::read(pipe[0], &run, sizeof run);
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (got != sizeof run || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the diarizing child failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    peakKilobytes[key] = run.peakKilobytes;
    state.counters["segments"] = run.segments;
    state.counters["s_per_audio_hour"] = run.seconds * 60.0 / minutes;
    state.counters["clustering_s_per_audio_hour"] = run.clusteringSeconds * 60.0 / minutes;
    state.counters["of_runtime"] = referenceSeconds[key] > 0 ? run.seconds / referenceSeconds[key] : 0;
    state.counters["peak_MiB"] = run.peakKilobytes / 1024.0;
    auto const half = peakKilobytes.find(keyOf(minutes / 2, crowded));
    if (minutes % 2 == 0 && half != peakKilobytes.end())
        state.counters["peak_of_half"] = run.peakKilobytes / half->second;
}

} // namespace

// Each length's reference beside its run, so that both meet the same load; the six- and twelve-minute rows are the
// quick check of the hour ones. Arguments: minutes, case.
int const registered = [] {
    for (auto const& [minutes, crowded] :
        { std::pair { 60, 0 }, { 120, 0 }, { 60, 1 }, { 120, 1 }, { 6, 0 }, { 12, 0 } }) {
        benchmark::RegisterBenchmark("RuntimeAlone", RuntimeAlone)
            ->Args({ minutes, crowded })
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("Process", Process)
            ->Args({ minutes, crowded })
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    return 0;
}();
