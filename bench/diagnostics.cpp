// Redacting long report lines, and summarising the usage log beside loading it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "KeptHeapPages.hpp"
#include "diagnostics/DiagnosticReport.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "diagnostics/LocalUsageSummary.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/text/RegularExpression.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

// A line without "@": one run of address characters, the e-mail rule's worst case.
std::string addressRun(std::size_t bytes)
{
    std::string line;
    while (line.size() < bytes) {
        line += "segment.audio-";
    }
    line.resize(bytes);
    return line;
}

// A line without "@" as an error body would be: words, paths and numbers.
std::string errorProse(std::size_t bytes)
{
    std::string line;
    while (line.size() < bytes) {
        line += "Échec de la requête https://api.orvalin.app/v1/jobs/42?page=3 (code 503, essai 2) ; ";
    }
    line.resize(bytes);
    return line;
}

void BM_RedactAddressRun(benchmark::State& state)
{
    auto const line = addressRun(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiagnosticReport::redact(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RedactAddressRun)->Arg(32 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// A pass holds its line in UTF-16, two bytes a character: at 64 KB past the heap's thresholds (KeptHeapPages.hpp),
// which cost about 110 page faults an iteration and put the 64 KB line at 3.5 times the 32 KB one, 2.0 with the pages
// kept.
void BM_RedactErrorProse(benchmark::State& state)
{
    auto const line = errorProse(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiagnosticReport::redact(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RedactErrorProse)->Arg(32 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both sizes in turn within each iteration, on this thread's processor time: run minutes apart, the two rows above
// met a machine loaded differently (the same 32 KB row took from 3.8 to 6.4 ms), which moved their ratio more than the
// redaction did. "of_32k" is the 64 KB line's time as a multiple of the 32 KB line's.
void BM_RedactErrorProse64kOf32k(benchmark::State& state)
{
    auto const shorter = errorProse(32 << 10);
    auto const longer = errorProse(64 << 10);
    double shorterSeconds = 0;
    double longerSeconds = 0;
    for (auto _ : state) {
        auto const start = threadSeconds();
        benchmark::DoNotOptimize(DiagnosticReport::redact(shorter));
        auto const middle = threadSeconds();
        benchmark::DoNotOptimize(DiagnosticReport::redact(longer));
        longerSeconds += threadSeconds() - middle;
        shorterSeconds += middle - start;
    }
    state.counters["of_32k"] = shorterSeconds > 0 ? longerSeconds / shorterSeconds : 0;
}
BENCHMARK(BM_RedactErrorProse64kOf32k)->Unit(benchmark::kMillisecond);

// The e-mail rule as first written, which searches the rest of a run from each of its characters; shorter lines,
// as its time grows with the square of the length.
void BM_BacktrackingEmailRule(benchmark::State& state)
{
    auto const rule = text::RegularExpression::create(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
    auto const line = addressRun(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rule.replacingMatches(line, "[e-mail]"));
    }
}
BENCHMARK(BM_BacktrackingEmailRule)->Arg(4 << 10)->Arg(8 << 10)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

// 2,000 events of a month of use, stored as the application stores them.
struct StoredLog {
    InMemoryUserDefaults defaults;
    LocalUsageStore store { defaults };
    Date now = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 4 } + 12h;

    StoredLog()
    {
        using Kind = LocalUsageEvent::Kind;
        std::vector<LocalUsageEvent> events;
        events.push_back(LocalUsageEvent::make(Kind::installation, now - 30 * 24h));
        for (int i = 1; events.size() < LocalUsageStore::maximumEvents; ++i) {
            auto const date = now - 30 * 24h + i * 21min;
            auto finished = LocalUsageEvent::make(Kind::dictationFinished, date, "pasted");
            finished.durationMilliseconds = 4000 + i % 7 * 1000;
            finished.firstResultMilliseconds = 300 + i % 11 * 40;
            finished.finalResultMilliseconds = 900 + i % 13 * 70;
            finished.language = "fr-FR";
            finished.provider = "localParakeet";
            events.push_back(finished);
            auto insertion
                = LocalUsageEvent::make(Kind::insertion, date, i % 5 ? "insertedViaAccessibility" : "pasted");
            insertion.applicationBundleIdentifier = "com.example.notes";
            events.push_back(insertion);
            if (i % 4 == 0) {
                events.push_back(LocalUsageEvent::make(Kind::qualityRated, date, i % 8 ? "zeroEdit" : "edited"));
                events.push_back(LocalUsageEvent::make(Kind::editOutcome, date, "zero_edit_30s"));
            }
            if (i % 25 == 0) {
                events.push_back(LocalUsageEvent::make(Kind::error, date, "network"));
            }
        }
        LocalUsageStore::applyCap(events);
        store.saveEvents(events);
    }
};

void BM_LoadEvents(benchmark::State& state)
{
    StoredLog log;
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.store.loadEvents());
    }
}
BENCHMARK(BM_LoadEvents)->Unit(benchmark::kMillisecond);

void BM_SummarizeLoadedEvents(benchmark::State& state)
{
    StoredLog log;
    auto const events = log.store.loadEvents();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalUsageSummary::summarize(events, log.now, "Europe/Paris"));
    }
}
BENCHMARK(BM_SummarizeLoadedEvents)->Unit(benchmark::kMillisecond);

void BM_LoadAndSummarize(benchmark::State& state)
{
    StoredLog log;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalUsageSummary::summarize(log.store.loadEvents(), log.now, "Europe/Paris"));
    }
}
BENCHMARK(BM_LoadAndSummarize)->Unit(benchmark::kMillisecond);

} // namespace
