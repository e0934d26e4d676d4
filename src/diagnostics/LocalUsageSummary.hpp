#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/LocalUsageEvent.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

class LocalUsageStore;

// The local usage log condensed into the figures of the activity insights. A plain value computed on demand from
// the whole list; never stored nor sent. Milliseconds, seconds and percentages (0 to 100) are whole numbers.
struct LocalUsageSummary {
    std::int64_t dictations = 0;
    // An insertion succeeded when its text reached the field: pasted, written through Accessibility, or written live.
    std::int64_t successfulInsertions = 0;
    std::int64_t failedInsertions = 0;
    // Nearest-rank percentiles of the finished dictations' times to the first and the final result.
    std::optional<std::int64_t> firstResultP50;
    std::optional<std::int64_t> firstResultP95;
    std::optional<std::int64_t> finalResultP50;
    std::optional<std::int64_t> finalResultP95;
    // Distinct calendar days, in the summary's time zone, with a finished dictation.
    std::int64_t activeDays = 0;
    bool permissionsActivated = false;
    bool microphonePermissionGranted = false;
    bool accessibilityPermissionGranted = false;
    bool firstInsertionCompleted = false;
    std::optional<std::int64_t> timeToFirstInsertionSeconds;
    std::int64_t errorCount = 0;
    std::map<std::string, std::int64_t> errorsByDomain; // an error without outcome counts under "unknown"
    bool onboardingCompleted = false;
    std::optional<std::string> onboardingFurthestStep;
    std::optional<std::string> onboardingAbandonedStep;
    std::optional<std::int64_t> zeroEditRate;
    std::optional<std::int64_t> zeroEditWithin30SecondsRate;
    // Absent until 7 (30) days after the installation.
    std::optional<bool> retainedDay7;
    std::optional<bool> retainedDay30;

    // The order of `events` matters only for onboarding milestones of equal dates. Days are counted in
    // `timeZoneId` (an unknown zone counts in UTC). Cannot fail.
    static LocalUsageSummary summarize(
        std::vector<LocalUsageEvent> const& events, Date now, std::string_view timeZoneId);
    // The summary of the stored log at the clock's date, in the machine's current time zone.
    static LocalUsageSummary current(LocalUsageStore const& store, Clock const& clock);

    friend bool operator==(LocalUsageSummary const&, LocalUsageSummary const&) = default;
};

} // namespace lumora
