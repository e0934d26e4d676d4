/*
 * Aggregates local usage events into daily rows and posts them to the backend as one JSON
 * document. An upload moves to the background pool, obtains credentials, groups and caps the rows,
 * and only then builds the payload. Missing credentials or an empty row list end it quietly before
 * anything is sent. The grouping key decides what is summed together, and its field order is
 * relied on again when a new row is filled.
 */
#include "diagnostics/ProductMetricsClient.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "account/BackendRequest.hpp"
#include "diagnostics/ProductMetricsClientError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// The calendar day of a date in UTC, "yyyy-MM-dd" (proleptic Gregorian, as the civil calendar).
std::string utcDay(Date date)
{
    // Floor rather than truncation keeps dates before 1970 on their own day: one second before the
    // epoch is 1969-12-31, not 1970-01-01.
    std::chrono::year_month_day const day { std::chrono::floor<std::chrono::days>(date) };
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
        static_cast<unsigned>(day.day()));
}

using GroupKey = std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>,
    std::optional<std::string>, std::optional<std::string>>;

} // namespace

void to_json(nlohmann::json& json, ProductMetricRow const& row)
{
    json = nlohmann::json::object();
    json["day"] = row.day;
    json["kind"] = row.kind;
    json::encodeIfPresent(json, "language", row.language);
    json::encodeIfPresent(json, "provider", row.provider);
    json::encodeIfPresent(json, "outcome", row.outcome);
    json::encodeIfPresent(json, "application_bundle", row.applicationBundle);
    json["sample_count"] = row.sampleCount;
    json["duration_milliseconds"] = row.durationMilliseconds;
    json["first_result_milliseconds"] = row.firstResultMilliseconds;
    json["final_result_milliseconds"] = row.finalResultMilliseconds;
}

ProductMetricsClient::ProductMetricsClient(BackendEnvironment environment, Clock const& clock)
    : environment_(std::move(environment))
    , clock_(&clock)
{
}

std::set<LocalUsageEvent::Kind> const& ProductMetricsClient::countedKinds()
{
    // Built once, at the first call. It starts from allKinds, so a kind added there is counted
    // unless it is also erased here.
    static std::set<LocalUsageEvent::Kind> const kinds = [] {
        std::set<LocalUsageEvent::Kind> counted(LocalUsageEvent::allKinds.begin(), LocalUsageEvent::allKinds.end());
        counted.erase(LocalUsageEvent::Kind::error);
        counted.erase(LocalUsageEvent::Kind::onboardingStep);
        return counted;
    }();
    return kinds;
}

std::vector<ProductMetricRow> ProductMetricsClient::dailyRows(std::vector<LocalUsageEvent> const& events, Date now)
{
    auto const start = now - window;
    auto const& counted = countedKinds();
    std::map<GroupKey, ProductMetricRow> groups;
    for (auto const& event : events) {
        // An event dated exactly at `start` is still kept.
        if (event.date < start || !counted.contains(event.kind)) {
            continue;
        }
        // An absent text and an empty one are different keys, so they give separate rows.
        GroupKey key { utcDay(event.date), std::string(rawValue(event.kind)), event.language, event.provider,
            event.outcome, event.applicationBundleIdentifier };
        // The key is passed as an lvalue and therefore copied, which leaves it intact for filling
        // the new row below.
        auto [found, inserted] = groups.try_emplace(key);
        auto& row = found->second;
        if (inserted) {
            // The order must match GroupKey. Its optional texts share one type, so swapping two of
            // them would still compile and mislabel the rows.
            std::tie(row.day, row.kind, row.language, row.provider, row.outcome, row.applicationBundle) = key;
        }
        row.sampleCount += 1;
        // An absent time adds nothing while the event still counts as a sample: 800 ms and an
        // absent value give a sum of 800 over 2 samples.
        row.durationMilliseconds += event.durationMilliseconds.value_or(0);
        row.firstResultMilliseconds += event.firstResultMilliseconds.value_or(0);
        row.finalResultMilliseconds += event.finalResultMilliseconds.value_or(0);
    }
    std::vector<ProductMetricRow> rows;
    rows.reserve(groups.size());
    for (auto& entry : groups) {
        rows.push_back(std::move(entry.second));
    }
    // Comparing the days as text gives date order because year, month and day are zero-padded, in
    // that order.
    std::stable_sort(
        rows.begin(), rows.end(), [](ProductMetricRow const& a, ProductMetricRow const& b) { return a.day > b.day; });
    return rows;
}

UUID ProductMetricsClient::installationID(UserDefaults& defaults)
{
    if (auto const stored = defaults.stringForKey(installationIDKey)) {
        if (auto const parsed = UUID::parse(*stored)) {
            return *parsed;
        }
    }
    auto const created = UUID::random();
    defaults.set(installationIDKey, created.uuidString());
    return created;
}

Task<void> ProductMetricsClient::upload(std::vector<LocalUsageEvent> events, std::optional<UUID> workspaceID) const
{
    // Aggregation and the request stay off the main actor.
    co_await resumeOn(environment_.background);
    std::optional<BackendCredentials> credentials;
    try {
        // The session is used as stored: an expired token gets refused and the next upload tries again.
        credentials = backendCredentials(environment_);
    } catch (BackendRequestRefused const&) {
        co_return;
    }
    auto rows = dailyRows(events, clock_->now());
    if (rows.empty()) {
        co_return;
    }
    // The rows come newest day first, so the cut drops the oldest days.
    if (rows.size() > maximumRows) {
        rows.resize(maximumRows);
    }

    nlohmann::json payload = nlohmann::json::object();
    // Written without a check here, so calling upload presupposes the user's consent.
    payload["consent"] = true;
    // May create and store the identifier. Coming after the early returns, it does so only when
    // there are rows to send.
    payload["installation_id"] = installationID(environment_.defaults).uuidString();
    if (workspaceID) {
        payload["workspace_id"] = workspaceID->uuidString();
    }
    payload["rows"] = rows;

    BackendRequest request { std::string(path), "POST", json::serializeJson(payload), requestTimeoutSeconds };
    // The credentials are present here, since the refusal above has already returned.
    auto const response = co_await sendBackendRequest(environment_, std::move(*credentials), std::move(request));
    // The body is not read: only 204 says the backend kept the rows.
    if (response.status != 204) {
        throw ProductMetricsClientError(ProductMetricsClientError::Kind::badServerResponse, response.status);
    }
}

} // namespace lumora
