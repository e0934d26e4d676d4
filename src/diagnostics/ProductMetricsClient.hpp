#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "account/BackendEnvironment.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// One daily total of the product metrics: the events of one UTC day that share a kind, language,
// engine, outcome and target application.
struct ProductMetricRow {
    std::string day; // "yyyy-MM-dd" in UTC
    std::string kind;
    std::optional<std::string> language;
    std::optional<std::string> provider;
    std::optional<std::string> outcome;
    std::optional<std::string> applicationBundle;
    std::int64_t sampleCount = 0;
    std::int64_t durationMilliseconds = 0;
    std::int64_t firstResultMilliseconds = 0;
    std::int64_t finalResultMilliseconds = 0;

    friend bool operator==(ProductMetricRow const&, ProductMetricRow const&) = default;
};

// Snake-case keys; the four optional texts are left out when absent, the integers always written.
void to_json(nlohmann::json& json, ProductMetricRow const& row);

// Sends the backend the daily totals of the local usage events, under the user's consent. Holds
// no state: each upload re-aggregates the events it is given and reads the backend address and the
// stored session anew. The only identifiers sent are a random installation identifier and the
// active workspace's. The environment and clock must outlive the tasks it returns.
class ProductMetricsClient {
public:
    static constexpr char const* path = "api/product-metrics";
    static constexpr char const* installationIDKey = "lumora.metrics-installation-id";
    static constexpr double requestTimeoutSeconds = 15;
    static constexpr std::size_t maximumRows = 250;
    // Events older than this (34 days) are left out.
    static constexpr std::chrono::seconds window { 2'937'600 };

    ProductMetricsClient(BackendEnvironment environment, Clock const& clock);

    // Posts the rows of `events` (the 250 newest-day rows at most). Returns normally when there is
    // nothing to send or no way to send it (no valid backend address, no stored session); throws
    // ProductMetricsClientError when the backend answers anything but 204, net::HttpError when the
    // transfer fails. Works off the main actor, on the environment's pool.
    Task<void> upload(std::vector<LocalUsageEvent> events, std::optional<UUID> workspaceID) const;

    // The counted events of the 34 days before `now`, grouped and summed, newest day first
    // (rows of one day in no defined order).
    static std::vector<ProductMetricRow> dailyRows(std::vector<LocalUsageEvent> const& events, Date now);
    // Every kind but `error` and `onboardingStep`.
    static std::set<LocalUsageEvent::Kind> const& countedKinds();
    // The identifier stored under installationIDKey; a missing or unreadable one is replaced by a
    // new random identifier, which is stored.
    static UUID installationID(UserDefaults& defaults);

private:
    BackendEnvironment environment_;
    Clock const* clock_;
};

} // namespace lumora
