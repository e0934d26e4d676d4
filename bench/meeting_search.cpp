// Meeting search at a realistic large size: 1,000 one-hour meetings of 200 transcript segments each, filtered for a
// query no text holds (every text of every meeting folded and searched: the worst case) and for one the first
// segments hold (the typical case). Beside it, the reference doing the same work with ICU directly: each text
// folded whole for case and accents, then std::string::find, stopping at a meeting's first hit. The goal is the
// filter within 2x of the reference.
#include <benchmark/benchmark.h>

#include "MeetingLibraryBench.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "meetings/MeetingSearch.hpp"
#include "platform/text/TextFolding.hpp"

namespace {

using namespace lumora;

Date const startDate = std::chrono::sys_days { std::chrono::year { 2025 } / 1 / 1 };

std::vector<Meeting> const& meetings()
{
    static auto const shared = bench::largeMeetingLibrary(startDate);
    return shared;
}

constexpr std::string_view absent = "Échéancier";
constexpr std::string_view early = "DELAIS";

bool referenceHit(std::string const& folded, std::string_view text)
{
    return text::foldCaseAndDiacritics(text).find(folded) != std::string::npos;
}

// The texts the search reads, in its order, with the same early stop.
std::size_t referenceFilter(std::vector<Meeting> const& all, std::string_view query)
{
    auto const folded = text::foldCaseAndDiacritics(text::trimmingWhitespaceAndNewlines(query));
    std::size_t kept = 0;
    for (auto const& meeting : all) {
        bool hit = referenceHit(folded, meeting.title);
        for (std::size_t i = 0; !hit && i < meeting.participants.size(); ++i) {
            hit = referenceHit(folded, meeting.participants[i].effectiveName());
        }
        hit = hit || (meeting.language && referenceHit(folded, *meeting.language));
        hit = hit || referenceHit(folded, label(meeting.source));
        for (std::size_t i = 0; !hit && i < meeting.segments.size(); ++i) {
            hit = referenceHit(folded, meeting.segments[i].text);
        }
        kept += hit ? 1 : 0;
    }
    return kept;
}

void BM_FilterOverReference(benchmark::State& state, std::string_view query)
{
    using Clock = std::chrono::steady_clock;
    auto const& all = meetings();
    Clock::duration ours {};
    Clock::duration reference {};
    std::size_t found = 0;
    for (auto _ : state) {
        // The page hands over the list it has just read: the copy is not the search's.
        auto list = all;
        auto const start = Clock::now();
        auto const kept = MeetingSearch::filter(std::move(list), query);
        auto const between = Clock::now();
        auto const referenceKept = referenceFilter(all, query);
        reference += Clock::now() - between;
        ours += between - start;
        if (kept.size() != referenceKept) {
            state.SkipWithError("the reference keeps other meetings");
            return;
        }
        found = kept.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(reference);
    state.counters["kept"] = static_cast<double>(found);
    state.counters["oursMs"] = std::chrono::duration<double, std::milli>(ours).count() / state.iterations();
}
BENCHMARK_CAPTURE(BM_FilterOverReference, absentEverywhere, absent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterOverReference, inTheFirstSegments, early)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
