/*
 * Aggregates dictation records into per-engine statistics and a count of dictations by hour. The
 * public constructor with a calendar first resolves the entry hours, then delegates to the one
 * that groups, averages and sorts. peakHours later ranks the hour counts that constructor filled.
 */
#include "ui/pages/activity/EngineMetricsSummary.hpp"

#include <algorithm>
#include <utility>

namespace lumora {

namespace {

// Keeps one element per entry, even when the calendar gives no hour, so that the indices of both
// lists stay aligned.
std::vector<std::optional<int>> hoursOf(
    std::vector<EngineMetricsSummary::Entry> const& entries, text::LocalCalendar const& calendar)
{
    std::vector<std::optional<int>> hours;
    hours.reserve(entries.size());
    for (auto const& entry : entries)
        hours.push_back(calendar.hourOf(entry.date));
    return hours;
}

} // namespace

EngineMetricsSummary::EngineMetricsSummary(std::vector<Entry> const& entries, text::LocalCalendar const& calendar)
    : EngineMetricsSummary(entries, hoursOf(entries, calendar))
{
}

// `hours` needs at least as many elements as `entries`, since it is read by the same index without
// a check.
EngineMetricsSummary::EngineMetricsSummary(
    std::vector<Entry> const& entries, std::vector<std::optional<int>> const& hours)
{
    struct Group {
        std::int64_t count = 0;
        std::int64_t totalMilliseconds = 0;
        std::vector<std::int64_t> firstResults;
    };
    std::map<std::string, Group> groups;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const& entry = entries[i];
        auto& group = groups[entry.engine];
        ++group.count;
        group.totalMilliseconds += entry.durationMilliseconds;
        // An entry without a first result still counts towards the dictations and the average, but
        // not towards the median.
        if (entry.firstResultMilliseconds)
            group.firstResults.push_back(*entry.firstResultMilliseconds);
        if (auto const hour = hours[i])
            ++hourCounts[*hour];
    }
    for (auto& [engine, group] : groups) {
        // A group is created together with its first entry, so the count is at least 1 and the
        // division is defined.
        engines.push_back(
            { engine, group.count, group.totalMilliseconds / group.count, median(std::move(group.firstResults)) });
    }
    // The map already lists the engines by identifier: a stable sort by count keeps that order for ties.
    std::stable_sort(engines.begin(), engines.end(),
        [](EngineStats const& a, EngineStats const& b) { return a.dictations > b.dictations; });
}

std::vector<int> EngineMetricsSummary::peakHours() const
{
    std::vector<std::pair<int, std::int64_t>> pairs(hourCounts.begin(), hourCounts.end());
    // The pairs start in ascending hour order and the stable sort keeps it for ties: counts {9: 2,
    // 14: 5, 18: 2} give 14, 9, 18.
    std::stable_sort(pairs.begin(), pairs.end(), [](auto const& a, auto const& b) { return a.second > b.second; });
    std::vector<int> hours;
    hours.reserve(pairs.size());
    for (auto const& [hour, count] : pairs)
        hours.push_back(hour);
    return hours;
}

// Takes the list by value because it sorts it; for 100 and 201 the result is 301 / 2 = 150.
std::optional<std::int64_t> EngineMetricsSummary::median(std::vector<std::int64_t> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    auto const middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

} // namespace lumora
