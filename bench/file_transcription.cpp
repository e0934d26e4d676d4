// File transcription at realistic sizes: a run over one and two hours of audio with an instant recogniser (time and
// peak memory, side by side), FFmpeg's decoding through the media reader beside the `ffmpeg` command on the same file,
// and a progress update of the page over 500 queued files (main-thread time and what it sends).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "ProcessStatus.hpp"
#include "dictation/EngineState.hpp"
#include "files/AudioFileDecoding.hpp"
#include "files/FileTranscriptionState.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/pages/files/TranscribeFileView.hpp"

namespace lumora::bench {
namespace {

namespace fs = std::filesystem;

// Speech-like noise in 20 s stretches parted by 1.5 s pauses, 16 kHz mono, written as a WAV file.
void writeSpeechLikeWav(fs::path const& path, std::int64_t seconds)
{
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(seconds * 16000));
    std::uint32_t noise = 1;
    for (std::int64_t i = 0; i < seconds * 16000; ++i) {
        noise = noise * 1664525U + 1013904223U;
        bool const pause = i % (21 * 16000 + 8000) >= 20 * 16000;
        samples.push_back(pause ? 0 : static_cast<std::int16_t>(static_cast<int>(noise >> 16) % 12000 - 6000));
    }
    test::writeWav(path, samples);
}

struct FileRun {
    test::TemporaryFolder folder { "bench-file-transcription" };
    PageBench page;

    FileRun()
    {
        auto& files = page.model->fileTranscription();
        files.scratchFolder = folder.path();
        files.chunkRecognizerForTesting
            = [](bool, PCMBytes chunk, std::string) -> Task<std::string> { co_return std::to_string(chunk.size()); };
        page.model->engines().localParakeetAvailable = true;
    }

    void transcribe(fs::path const& file)
    {
        auto& files = page.model->fileTranscription();
        files.transcribeQueue = TranscribeFileQueue {};
        files.enqueueTranscriptionFiles({ file });
        files.startFileTranscription();
        auto ended = files.transcribeFileTask->join();
        syncWait(page.executor, [](TaskHandle::JoinAwaiter end) -> Task<void> { co_await end; }(std::move(ended)));
        page.executor.runUntilIdle();
        if (!std::holds_alternative<TranscribeFileItem::terminé>(files.transcribeQueue->éléments.front().état)) {
            throw std::runtime_error("the file did not transcribe");
        }
    }
};

// One and two hours through the whole run, timed and measured in turn within each iteration; "ratio" is the two
// hours' time over the hour's, "peakMB1h" and "peakMB2h" the process's resident peak during each.
void BM_RunOfOneAndTwoHours(benchmark::State& state)
{
    FileRun run;
    auto const oneHour = run.folder.path() / "one-hour.wav";
    auto const twoHours = run.folder.path() / "two-hours.wav";
    writeSpeechLikeWav(oneHour, 3600);
    writeSpeechLikeWav(twoHours, 7200);
    double seconds1 = 0, seconds2 = 0, peak1 = 0, peak2 = 0;
    for (auto _ : state) {
        for (auto const* file : { &oneHour, &twoHours }) {
            resetPeakResident();
            auto const start = std::chrono::steady_clock::now();
            run.transcribe(*file);
            auto const took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            auto const peak = static_cast<double>(statusKilobytes("VmHWM")) * 1024;
            (file == &oneHour ? seconds1 : seconds2) += took;
            auto& kept = file == &oneHour ? peak1 : peak2;
            kept = std::max(kept, peak);
        }
    }
    state.counters["ratio"] = seconds1 > 0 ? seconds2 / seconds1 : 0;
    state.counters["oneHourS"] = benchmark::Counter(seconds1, benchmark::Counter::kAvgIterations);
    state.counters["peakMB1h"] = peak1 / 1e6;
    state.counters["peakMB2h"] = peak2 / 1e6;
}
BENCHMARK(BM_RunOfOneAndTwoHours)->Unit(benchmark::kSecond)->Iterations(2);

// Ten minutes of MP3 decoded to 16 kHz mono by the media reader, beside the `ffmpeg` command doing the same into
// nothing (its start-up included); "ratio" is the reader's time over the command's.
void BM_DecodingBesideTheFFmpegCommand(benchmark::State& state)
{
    test::TemporaryFolder folder { "bench-decoding" };
    auto const wav = folder.path() / "speech.wav";
    auto const mp3 = folder.path() / "speech.mp3";
    writeSpeechLikeWav(wav, 600);
    test::runFFmpeg({ "-i", wav.string(), "-ar", "44100", "-ac", "2", mp3.string() });
    audio::FFmpegMediaFileReader reader;
    std::string const command
        = "ffmpeg -nostdin -loglevel error -y -i '" + mp3.string() + "' -f s16le -ac 1 -ar 16000 /dev/null";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        decodeAudioFile(reader, mp3, 1, [&bytes](std::span<std::uint8_t const> pcm) { bytes += pcm.size(); });
        auto const decoded = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        auto const commanded = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(decoded - start).count();
        theirs += std::chrono::duration<double>(commanded - decoded).count();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["readerS"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["commandS"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodingBesideTheFFmpegCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

// 500 queued files, the first running: one progress step, rendered and patched, beside the page's full render. The
// iteration's time is the main thread's CPU time for the step; "patches" counts the subtrees the patch replaces,
// "patchesOutsideTheRow" those that are not the running file's row.
void BM_ProgressUpdateOver500Files(benchmark::State& state)
{
    PageBench bench;
    auto& files = bench.model->fileTranscription();
    TranscribeFileQueue queue;
    for (int i = 0; i < 500; ++i) {
        queue.add({ "/home/ada/Enregistrements/entretien-" + std::to_string(i) + ".m4a" });
    }
    queue.startNext();
    files.transcribeQueue = queue;
    auto const page = [&] { return ui::View(transcribeFileView(*bench.model)).environmentObject(bench.shared); };
    ui::Size const window { 1100, 800 };
    bench.show(page(), window);
    double progress = 0;
    std::size_t targets = 0, bytes = 0, outsideTheRow = 0;
    measureShare(
        state,
        [&] {
            progress = progress >= 0.99 ? 0.01 : progress + 0.01;
            auto changed = *files.transcribeQueue;
            changed.updateProgress(progress, changed.éléments.front().url);
            files.transcribeQueue = std::move(changed);
            bench.graph.setRoot(page());
            bench.graph.update(window);
            auto const update = bench.patcher.update(bench.graph.root());
            targets = update.targets.size();
            outsideTheRow = 0;
            for (auto const& target : update.targets) {
                outsideTheRow += target.find("entretien-0.m4a") == std::string::npos ? 1 : 0;
            }
            bytes = update.markup.size();
        },
        [&] {
            ui::ViewGraph whole { page() };
            benchmark::DoNotOptimize(ui::renderHtml(whole.update(window)));
        });
    state.counters["patches"] = static_cast<double>(targets);
    state.counters["patchesOutsideTheRow"] = static_cast<double>(outsideTheRow);
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ProgressUpdateOver500Files)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumora::bench
