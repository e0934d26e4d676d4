/*
 * Turns a list of usage events into one summary value. A single pass adds up the counters and
 * gathers what cannot be judged yet: result times, dictation dates, milestones, and the earliest
 * installation and successful insertion. Once the pass is over, the helpers derive percentiles,
 * onboarding state, rates and retention, which depend on the complete list. Percentiles and rates
 * without data stay absent instead of reading as zero, and retention stays absent without an
 * installation event.
 */
#include "diagnostics/LocalUsageSummary.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "diagnostics/LocalUsageStore.hpp"
#include "diagnostics/OnboardingProgressIssue.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalCalendarDays.hpp"
#include "platform/text/TextError.hpp"

namespace lumora {
namespace {

using EventKind = LocalUsageEvent::Kind;

// 7 × 86,400 seconds. Retention is measured in elapsed time from the installation, so unlike the
// active days it does not depend on the time zone.
constexpr std::chrono::seconds day7 { 604'800 };
constexpr std::chrono::seconds day30 { 2'592'000 };

bool outcomeIs(LocalUsageEvent const& event, std::string_view outcome)
{
    return event.outcome && *event.outcome == outcome;
}

// "insertedViaAccessibility" is the main road on this desktop and "live_inserted" text written while recording:
// both reached the field as surely as a paste.
bool isSuccessfulInsertion(LocalUsageEvent const& event)
{
    return outcomeIs(event, "pasted") || outcomeIs(event, "insertedViaAccessibility")
        || outcomeIs(event, "live_inserted");
}

// `sorted` must be in ascending order. The rank is p × n rounded up, counted from one: with 10
// values, p = 0.5 gives rank 5 and index 4, and p = 0.95 gives 9.5, hence rank 10 and index 9. The
// result is therefore a measured value, never an interpolated one.
std::optional<std::int64_t> nearestRank(std::vector<std::int64_t> const& sorted, double p)
{
    if (sorted.empty()) {
        return std::nullopt;
    }
    // Signed, so that rank - 1 can fall below zero for p = 0 and be clamped instead of wrapping
    // around.
    auto const n = static_cast<std::int64_t>(sorted.size());
    auto const rank = static_cast<std::int64_t>(std::ceil(p * static_cast<double>(n)));
    return sorted[static_cast<std::size_t>(std::clamp<std::int64_t>(rank - 1, 0, n - 1))];
}

// `whole` must not be zero; summarize checks that before each call. Halves round up: 1 of 8 is
// 12.5 and gives 13.
std::int64_t percentage(std::int64_t part, std::int64_t whole)
{
    return static_cast<std::int64_t>(std::round(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
}

text::LocalCalendarDays calendarDays(std::string_view timeZoneId)
{
    try {
        return text::LocalCalendarDays::create(timeZoneId);
    } catch (text::TextError const&) {
        return text::LocalCalendarDays::create("UTC");
    }
}

// A running minimum, so events need not arrive in date order; an empty `kept` takes the first date
// offered.
std::optional<Date> earliest(std::optional<Date> kept, Date date) { return kept && *kept <= date ? kept : date; }

struct Milestone {
    Date date;
    std::string step;
    OnboardingProgressIssue issue;
};

// "step.issue", split at the last full stop; nothing unless the step is not empty and the issue is a raw value.
std::optional<Milestone> milestone(LocalUsageEvent const& event)
{
    if (!event.outcome) {
        return std::nullopt;
    }
    auto const& outcome = *event.outcome;
    // Searching from the end lets a step contain full stops itself: "a.b.reached" gives the step
    // "a.b" and the issue "reached".
    auto const dot = outcome.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    // After a trailing full stop, dot + 1 equals the length, which substr accepts; the empty text
    // it gives is no raw value, so the event is ignored.
    auto const issue = fromRawValue<OnboardingProgressIssue>(std::string_view(outcome).substr(dot + 1));
    if (!issue) {
        return std::nullopt;
    }
    return Milestone { event.date, outcome.substr(0, dot), *issue };
}

void summarizeOnboarding(std::vector<Milestone> milestones, LocalUsageSummary& summary)
{
    if (milestones.empty()) {
        return;
    }
    // The sort has to be stable: among milestones of equal date, the one later in the list stays
    // last and becomes the furthest step.
    std::stable_sort(
        milestones.begin(), milestones.end(), [](Milestone const& a, Milestone const& b) { return a.date < b.date; });
    // Furthest means latest by date; the steps themselves have no ranking here.
    summary.onboardingFurthestStep = milestones.back().step;
    // One completed milestone anywhere is enough, even if a later one is only reached; no step
    // then counts as abandoned.
    summary.onboardingCompleted = std::any_of(milestones.begin(), milestones.end(),
        [](Milestone const& entry) { return entry.issue == OnboardingProgressIssue::completed; });
    if (!summary.onboardingCompleted) {
        summary.onboardingAbandonedStep = milestones.back().step;
    }
}

// Absent while the answer is still open, then whether a dictation took place at or after the mark.
// With 7 days, a dictation on day 6 does not count and one on day 20 does; with 30 days, neither
// does.
std::optional<bool> retained(
    std::optional<Date> installation, std::chrono::seconds after, Date now, std::vector<Date> const& dictationDates)
{
    if (!installation || now < *installation + after) {
        return std::nullopt;
    }
    auto const mark = *installation + after;
    return std::any_of(dictationDates.begin(), dictationDates.end(), [&](Date date) { return date >= mark; });
}

} // namespace

LocalUsageSummary LocalUsageSummary::summarize(
    std::vector<LocalUsageEvent> const& events, Date now, std::string_view timeZoneId)
{
    LocalUsageSummary summary;
    auto const days = calendarDays(timeZoneId);
    std::vector<std::int64_t> firstResults;
    std::vector<std::int64_t> finalResults;
    std::vector<Date> dictationDates;
    std::set<std::chrono::sys_days> activeDays;
    std::optional<Date> installation;
    std::optional<Date> firstInsertion;
    std::vector<Milestone> milestones;
    std::int64_t ratings = 0;
    std::int64_t zeroEditRatings = 0;
    std::int64_t quickOutcomes = 0;
    std::int64_t quickZeroEdits = 0;

    for (auto const& event : events) {
        switch (event.kind) {
        case EventKind::dictationFinished:
            ++summary.dictations;
            // Dictations without a time are left out rather than counted as zero, so the two lists
            // can differ in length from each other and from the dictation count.
            if (event.firstResultMilliseconds) {
                firstResults.push_back(*event.firstResultMilliseconds);
            }
            if (event.finalResultMilliseconds) {
                finalResults.push_back(*event.finalResultMilliseconds);
            }
            dictationDates.push_back(event.date);
            activeDays.insert(days.dayOf(event.date));
            break;
        case EventKind::insertion:
            if (isSuccessfulInsertion(event)) {
                ++summary.successfulInsertions;
                firstInsertion = earliest(firstInsertion, event.date);
            } else {
                // An insertion event without an outcome lands here too.
                ++summary.failedInsertions;
            }
            break;
        case EventKind::permissionsGranted:
            summary.permissionsActivated = true;
            // A grant without an outcome counts as the microphone's.
            summary.microphonePermissionGranted |= !event.outcome || *event.outcome == "microphone";
            summary.accessibilityPermissionGranted |= outcomeIs(event, "accessibility");
            break;
        case EventKind::installation:
            installation = earliest(installation, event.date);
            break;
        case EventKind::error:
            ++summary.errorCount;
            ++summary.errorsByDomain[event.outcome.value_or("unknown")];
            break;
        case EventKind::onboardingStep:
            if (auto entry = milestone(event)) {
                milestones.push_back(std::move(*entry));
            }
            break;
        case EventKind::qualityRated:
            // Every rating enters the denominator, including one without an outcome; only
            // "zeroEdit" adds to the numerator.
            ++ratings;
            zeroEditRatings += outcomeIs(event, "zeroEdit") ? 1 : 0;
            break;
        case EventKind::editOutcome:
            // Other edit outcomes are left out of both numerator and denominator, so they do not
            // lower the rate.
            if (outcomeIs(event, "zero_edit_30s") || outcomeIs(event, "edited_within_30s")) {
                ++quickOutcomes;
                quickZeroEdits += outcomeIs(event, "zero_edit_30s") ? 1 : 0;
            }
            break;
        default:
            break;
        }
    }

    // nearestRank reads by position and relies on this order.
    std::sort(firstResults.begin(), firstResults.end());
    std::sort(finalResults.begin(), finalResults.end());
    summary.firstResultP50 = nearestRank(firstResults, 0.5);
    summary.firstResultP95 = nearestRank(firstResults, 0.95);
    summary.finalResultP50 = nearestRank(finalResults, 0.5);
    summary.finalResultP95 = nearestRank(finalResults, 0.95);
    summary.activeDays = static_cast<std::int64_t>(activeDays.size());

    summary.firstInsertionCompleted = firstInsertion.has_value();
    // Left absent when the earliest successful insertion predates the installation, so the figure
    // is never negative.
    if (firstInsertion && installation && *firstInsertion >= *installation) {
        // Held in fractional seconds so the result is rounded, not truncated: 90.6 seconds gives
        // 91.
        std::chrono::duration<double> const elapsed = *firstInsertion - *installation;
        summary.timeToFirstInsertionSeconds = static_cast<std::int64_t>(std::round(elapsed.count()));
    }
    summarizeOnboarding(std::move(milestones), summary);
    if (ratings > 0) {
        summary.zeroEditRate = percentage(zeroEditRatings, ratings);
    }
    if (quickOutcomes > 0) {
        summary.zeroEditWithin30SecondsRate = percentage(quickZeroEdits, quickOutcomes);
    }
    summary.retainedDay7 = retained(installation, day7, now, dictationDates);
    summary.retainedDay30 = retained(installation, day30, now, dictationDates);
    return summary;
}

LocalUsageSummary LocalUsageSummary::current(LocalUsageStore const& store, Clock const& clock)
{
    return summarize(store.loadEvents(), clock.now(), text::currentTimeZoneId());
}

} // namespace lumora
