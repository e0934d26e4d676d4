#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalCalendar.hpp"

namespace lumora {

// Per-engine dictation counts, average lengths and median first-result times, and the hours of the day the user
// dictates in. A plain value computed from dictation records; nothing is kept.
struct EngineMetricsSummary {
    struct Entry {
        std::string engine;
        std::int64_t durationMilliseconds = 0;
        std::optional<std::int64_t> firstResultMilliseconds;
        Date date;
        friend bool operator==(Entry const&, Entry const&) = default;
    };

    struct EngineStats {
        std::string engine;
        std::int64_t dictations = 0;
        std::int64_t averageDurationMilliseconds = 0; // remainder dropped
        std::optional<std::int64_t> medianFirstResultMilliseconds;
        friend bool operator==(EngineStats const&, EngineStats const&) = default;
    };

    // Most dictations first, equal counts by engine identifier in plain string order.
    std::vector<EngineStats> engines;
    std::map<int, std::int64_t> hourCounts; // hour of the day (0 to 23) in the calendar's zone; empty hours absent

    EngineMetricsSummary() = default;
    // Engines compare exactly: identifiers that differ in case are different engines.
    EngineMetricsSummary(std::vector<Entry> const& entries, text::LocalCalendar const& calendar);
    // The same, with each entry's hour of the day already known (`hours` runs beside `entries`).
    EngineMetricsSummary(std::vector<Entry> const& entries, std::vector<std::optional<int>> const& hours);

    // The hours of `hourCounts`, most used first, equal counts by hour.
    std::vector<int> peakHours() const;
    // The middle value, or the mean of the two middle ones truncated toward zero; none for an empty list.
    static std::optional<std::int64_t> median(std::vector<std::int64_t> values);

    friend bool operator==(EngineMetricsSummary const&, EngineMetricsSummary const&) = default;
};

} // namespace lumora
