// The meeting library write at a realistic large size: 1,000 meetings of 200 transcript segments each (about
// 40 MB), read, put under the retention policy, encoded, and replaced atomically (synced) as every writer does.
// Beside it, the reference: nlohmann parsing and dumping the same document plus one atomic write of it. The goal
// is the library write within 1.5x of the reference, nothing expiring; the worst case stages and deletes the kept
// audio of every meeting in the same write.
#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "MeetingLibraryBench.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "meetings/MeetingStore.hpp"
#include "platform/files/Files.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

Date const startDate = std::chrono::sys_days { std::chrono::year { 2025 } / 1 / 1 };
Date const writeDate = startDate + 2000 * 3600s;
MeetingRetentionPolicy const keepsAll { 365, true, 180 };
MeetingRetentionPolicy const keepsNoAudio { 365, false, std::nullopt };

struct Fixture {
    std::filesystem::path folder = bench::makeBenchFolder();
    MeetingStore store { folder };
    std::vector<Meeting> meetings = bench::largeMeetingLibrary(startDate);

    Fixture() { reset(); }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The document and every kept recording in place, as before a write.
    void reset()
    {
        auto const audio = store.prepareAudioDirectory();
        for (auto const& meeting : meetings) {
            std::ofstream(audio / meeting.audio.retainedFile()->fileName) << "RIFF";
        }
        files::atomicWrite(store.fileURL(), MeetingStore::encodeLibrary(meetings, keepsAll));
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void libraryWrite(Fixture& f, MeetingRetentionPolicy const& policy)
{
    auto library = f.store.readLibrary();
    f.store.writeLibrary(std::move(library->meetings), policy, writeDate);
}

void BM_LibraryWrite(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    for (auto _ : state) {
        libraryWrite(f, keepsAll);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.store.fileURL()));
}
BENCHMARK(BM_LibraryWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryWriteExpiringEveryRecording(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
        libraryWrite(f, keepsNoAudio);
    }
    f.reset();
}
BENCHMARK(BM_LibraryWriteExpiringEveryRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same document read, parsed and dumped by nlohmann, then written atomically.
void referenceWrite(Fixture& f)
{
    auto const bytes = files::readFile(f.store.fileURL());
    auto const document = nlohmann::json::parse(bytes.begin(), bytes.end());
    files::atomicWrite(f.store.fileURL(), document.dump());
}

void BM_NlohmannParseDumpAndAtomicWrite(benchmark::State& state)
{
    auto& f = fixture();
    f.reset();
    for (auto _ : state) {
        referenceWrite(f);
    }
}
BENCHMARK(BM_NlohmannParseDumpAndAtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two, one after the other in every iteration, so that the machine's load weighs on both alike; "ratio" is
// the library write's time over the reference's.
void BM_LibraryWriteOverReference(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& f = fixture();
    f.reset();
    Clock::duration ours {};
    Clock::duration reference {};
    for (auto _ : state) {
        auto const start = Clock::now();
        libraryWrite(f, keepsAll);
        auto const between = Clock::now();
        referenceWrite(f);
        ours += between - start;
        reference += Clock::now() - between;
    }
    state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(reference);
}
BENCHMARK(BM_LibraryWriteOverReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);

} // namespace
