#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.hpp"
#include "ui/pages/activity/EngineMetricsSummary.hpp"

namespace lumora {

// One card per speech engine with its dictations, average length and median latency, then the three hours the
// user dictates in most; an empty state without engines. Numbers are written in `localeId`.
struct EngineMetricsCards {
    std::vector<EngineMetricsSummary::EngineStats> engines;
    std::vector<int> peakHours;
    std::string localeId;

    // Seconds with one decimal in the locale, then " s": 3500 ms reads "3,5 s" in French.
    static std::string averageDurationText(std::int64_t milliseconds, std::string_view localeId);
    // "—" without a value, else the locale's integer and " ms".
    static std::string medianLatencyText(std::optional<std::int64_t> milliseconds, std::string_view localeId);
    // "9 h – 10 h"; 23 reads "23 h – 0 h".
    static std::string hourRangeText(int hour);
    // "1 dictée", "2 dictées".
    static std::string dictationCountText(std::int64_t dictations);
    // One line of a card, read as "label : value".
    static ui::View metricRow(std::string symbol, std::string label, std::string value);

    ui::View body() const;

    friend bool operator==(EngineMetricsCards const&, EngineMetricsCards const&) = default;
};

} // namespace lumora
