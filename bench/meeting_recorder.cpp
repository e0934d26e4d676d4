// From stop to stored for a kept one-hour meeting beside 1,000 stored meetings of 200 segments each (about 40 MB of
// library), with a transcriber that answers at once: the recorder's stop finishes the file, transcribes, writes the
// library and drops the capture's record. Beside it, in the same iteration, the reference: the library write alone
// (read, retention, encode, atomic replace) of the same 1,001 meetings. The goal is the stop within 1.2x of the
// reference: the hour of audio (115 MB, 230 MB in stereo) is written before the stop and never read again.
#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "MeetingLibraryBench.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "meetings/MeetingStore.hpp"
#include "platform/files/Files.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MeetingRecorderRig.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

MeetingRetentionPolicy const keepsAll { 365, true, 180 };

struct Fixture {
    std::filesystem::path folder = bench::makeBenchFolder();
    test::RecorderRig rig { folder, 0.1 };
    std::vector<Meeting> meetings = bench::largeMeetingLibrary(rig.clock.now() - std::chrono::hours(1001));
    std::vector<std::uint8_t> hour = std::vector<std::uint8_t>(std::size_t(3600) * 32000, 0x11);

    Fixture() { rig.transcriber->reply = { {}, {}, {} }; }
    ~Fixture()
    {
        rig.dropRecorder();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The 1,000 meetings' document and recordings, no other recording, and a meeting that has recorded an hour of
    // `source` (both sources: an hour a side, in stereo).
    void recordAnHour(MeetingSource source)
    {
        std::error_code ignored;
        std::filesystem::remove_all(rig.store.audioDirectory(), ignored);
        auto const audio = rig.store.prepareAudioDirectory();
        for (auto const& meeting : meetings) {
            std::ofstream(audio / meeting.audio.retainedFile()->fileName) << "RIFF";
        }
        files::atomicWrite(rig.store.fileURL(), MeetingStore::encodeLibrary(meetings, keepsAll));
        syncWait(rig.executor, rig.recorder().start(test::meetingPlan(source), test::informed()));
        rig.recorder().sink()->append(hour, true); // beside the generated tone's tenth of a second
        if (source == MeetingSource::microphoneAndSystemAudio) {
            rig.recorder().sink()->append(hour, false);
        }
        rig.clock.advance(1h);
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void libraryWrite(MeetingStore const& store, Date now)
{
    auto library = store.readLibrary();
    store.writeLibrary(std::move(library->meetings), library->retentionPolicy, now);
}

void BM_StopOfAKeptHourBesideTheLibraryWrite(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& f = fixture();
    Clock::duration stop {};
    Clock::duration reference {};
    for (auto _ : state) {
        state.PauseTiming();
        f.recordAnHour(state.range(0) == 2 ? MeetingSource::microphoneAndSystemAudio : MeetingSource::microphone);
        state.ResumeTiming();
        auto const start = Clock::now();
        auto const meeting = syncWait(f.rig.executor, f.rig.recorder().stop());
        auto const between = Clock::now();
        libraryWrite(f.rig.store, f.rig.clock.now());
        reference += Clock::now() - between;
        stop += between - start;
        auto const* kept = meeting.audio.retainedFile();
        if (!kept || kept->byteCount < std::int64_t(f.hour.size() + 44)) {
            state.SkipWithError("the stored meeting does not hold the hour");
            break;
        }
    }
    state.counters["stop_ms"] = std::chrono::duration<double, std::milli>(stop).count() / double(state.iterations());
    state.counters["write_ms"]
        = std::chrono::duration<double, std::milli>(reference).count() / double(state.iterations());
    state.counters["ratio"] = std::chrono::duration<double>(stop) / std::chrono::duration<double>(reference);
}
// By channel count: the microphone alone (typical), then both sources in stereo, twice the audio (worst).
BENCHMARK(BM_StopOfAKeptHourBesideTheLibraryWrite)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

} // namespace
