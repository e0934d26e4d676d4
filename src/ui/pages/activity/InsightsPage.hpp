#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics/LocalUsageEvent.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/FocusedApplication.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"
#include "ui/pages/activity/EngineMetricsSummary.hpp"

namespace lumora {

struct Transcript;
struct LocalUsageSummary;
class LocalUsageStore;

// What the insights work out per entry and from the usage log, kept while what it was worked out from (an entry's
// text, date or application; the log's stored bytes) stays the same, so that one new dictation costs one count: the
// answers are those of a count made afresh. Main thread.
class InsightsMemo {
public:
    // One entry's share of the figures.
    struct Facts {
        std::int64_t words = 0;
        std::optional<int> hour; // of the day, in the zone of the calendar last asked with
        std::optional<std::uint32_t> application; // its key's place among applicationKey()
        std::optional<std::uint32_t> bundle; // its bundle identifier's place, when it has one
    };

    std::int64_t wordCount(Transcript const& entry);
    // `calendar` is the one of the zone named `timeZoneId`.
    Facts const& facts(Transcript const& entry, text::LocalCalendar const& calendar, std::string_view timeZoneId);
    std::string const& applicationKey(std::uint32_t place) const { return applicationKeys_[place]; }
    std::size_t applicationCount() const { return applicationKeys_.size(); }
    std::size_t bundleCount() const { return bundles_.size(); }
    // Drops what it keeps once it holds far more entries than the history.
    void forgetBeyond(std::size_t liveEntries);
    // The stored events, decoded again only when the stored bytes changed.
    std::vector<LocalUsageEvent> const& events(LocalUsageStore const& store);

private:
    struct Counted {
        std::string text; // a new one holds no text, and no words
        std::optional<Date> date; // the hour's
        std::optional<std::optional<FocusedApplication>> application; // the places'
        Facts facts;
    };
    static std::uint32_t place(
        std::string const& key, std::unordered_map<std::string, std::uint32_t>& places, std::vector<std::string>* keys);
    void forget();

    std::unordered_map<UUID, Counted> counted_;
    std::string timeZoneId_; // of the hours kept
    std::unordered_map<std::string, std::uint32_t> applicationPlaces_;
    std::vector<std::string> applicationKeys_;
    std::unordered_map<std::string, std::uint32_t> bundles_;
    std::optional<DefaultsValue::Data> eventBytes_;
    std::vector<LocalUsageEvent> events_;
};

// The insights tab: figures computed on this device from the history and the local usage events at each render,
// nothing kept but the open state of the explained statistics. The model comes from the environment.
struct InsightsPage {
    struct DayStat {
        Date id; // the day's first instant
        std::string label; // narrow weekday symbol in the system locale
        std::int64_t words = 0;
        friend bool operator==(DayStat const&, DayStat const&) = default;
    };
    struct AppStat {
        std::string id; // bundle identifier, else the application's name
        std::string name;
        std::int64_t words = 0;
        friend bool operator==(AppStat const&, AppStat const&) = default;
    };
    struct ExplainedStat {
        std::string title;
        std::string detail;
        std::string value;
    };

    // The history figures, each entry's words counted once.
    struct Figures {
        std::int64_t totalWords = 0;
        std::int64_t dictatedMinutes = 0;
        std::int64_t timeSavedMinutes = 0;
        std::int64_t insertedTextCount = 0;
        std::optional<std::int64_t> zeroEditRate;
        std::int64_t distinctApplicationCount = 0;
        EngineMetricsSummary engineMetrics;
        std::vector<DayStat> weekDays;
        std::vector<AppStat> topApplications;
    };

    ui::State<bool> detailsOpen { false };
    ActivityCalendar calendar = ActivityCalendar::system();

    // Words counted once per entry, in history order; through `memo` when given.
    static std::vector<std::int64_t> wordCounts(std::vector<Transcript> const& history, InsightsMemo* memo = nullptr);
    static Figures figures(std::vector<Transcript> const& history, Date now, ActivityCalendar const& calendar,
        InsightsMemo* memo = nullptr);

    // Seconds of the entries with a duration, in minutes rounded up.
    static std::int64_t dictatedMinutes(std::vector<Transcript> const& history);
    // One minute per 45 words, less the dictated minutes; never below 0.
    static std::int64_t timeSavedMinutes(std::int64_t totalWords, std::int64_t dictatedMinutes);
    // Entries inserted through Accessibility or pasted.
    static std::int64_t insertedTextCount(std::vector<Transcript> const& history);
    // Percent of the rated entries rated zero-edit, halves away from zero; none without a rated entry.
    static std::optional<std::int64_t> zeroEditRate(std::vector<Transcript> const& history);
    // Distinct bundle identifiers; applications without one are not counted.
    static std::int64_t distinctApplicationCount(std::vector<Transcript> const& history);
    // One record per entry with both a duration and a provider.
    static std::vector<EngineMetricsSummary::Entry> engineEntries(std::vector<Transcript> const& history);
    // The last seven calendar days including today's, oldest first.
    static std::vector<DayStat> weekDays(std::vector<Transcript> const& history, std::vector<std::int64_t> const& words,
        Date now, ActivityCalendar const& calendar);
    // At most five applications, most words first; the name is the newest entry's.
    static std::vector<AppStat> topApplications(
        std::vector<Transcript> const& history, std::vector<std::int64_t> const& words);
    // A week bar's height in points: the share of the busiest day's words (1 below 2) of 92, at least 4.
    static double barHeight(std::int64_t words, std::int64_t scale);
    static std::int64_t barScale(std::vector<DayStat> const& days);

    // "—", "999 ms", "1,3 s" (one decimal, comma whatever the locale).
    static std::string latencyText(std::optional<std::int64_t> milliseconds);
    // "—", "Oui", "Non".
    static std::string yesNoText(std::optional<bool> value);
    // The most frequent error category's title and count, "Réseau (3)"; "—" when none counts.
    static std::string topErrorText(std::map<std::string, std::int64_t> const& errorsByDomain);
    // Done, "—", the abandoned step's title, or the stored value when no step has it.
    static std::string onboardingStatusText(LocalUsageSummary const& summary);
    // The fifteen explained statistics, in order.
    static std::vector<ExplainedStat> explainedStats(
        Figures const& figures, LocalUsageSummary const& summary, std::string_view localeId);

    ui::View body() const;

private:
    ui::State<std::shared_ptr<InsightsMemo>> memo_ { std::make_shared<InsightsMemo>() };
};

} // namespace lumora
