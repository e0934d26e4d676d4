/*
 * Maps the two routing enums to and from their raw strings and picks a route from a preference and
 * the modes on offer. One constant table per enum serves both directions, so the lookups and the
 * JSON functions share one spelling. The JSON readers go through routingDecoded, which turns a
 * failed lookup into an exception, while the FromRaw functions hand back nothing. Nothing here
 * keeps state between calls.
 */
#include "dictation/TranscriptionRoutingPolicy.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace lumora {
namespace {

constexpr std::array<std::pair<TranscriptionProcessingPreference, std::string_view>, 3> preferenceNames { {
    { TranscriptionProcessingPreference::automatic, "automatic" },
    { TranscriptionProcessingPreference::local, "local" },
    { TranscriptionProcessingPreference::cloud, "cloud" },
} };

constexpr std::array<std::pair<TranscriptionRoute, std::string_view>, 3> routeNames { {
    { TranscriptionRoute::local, "local" },
    { TranscriptionRoute::cloud, "cloud" },
    { TranscriptionRoute::unsupported, "unsupported" },
} };

// Scans the table in order. A value outside the enumerators, such as one cast from an integer,
// gives an empty view; the other views point at string literals and stay valid for the whole run.
template <typename Value, std::size_t N>
std::string_view routingNameOf(std::array<std::pair<Value, std::string_view>, N> const& names, Value value)
{
    for (auto const& [candidate, name] : names) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

// The match is exact and case-sensitive: "local" is found, "Local" is not.
template <typename Value, std::size_t N>
std::optional<Value> routingValueOf(
    std::array<std::pair<Value, std::string_view>, N> const& names, std::string_view raw)
{
    for (auto const& [value, name] : names) {
        if (name == raw) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename Value, std::size_t N>
Value routingDecoded(std::array<std::pair<Value, std::string_view>, N> const& names, nlohmann::json const& json)
{
    // get_ref throws nlohmann's type_error when the JSON is not a string, so a number never
    // reaches the lookup.
    auto const value = routingValueOf(names, json.get_ref<std::string const&>());
    if (!value) {
        // other_error derives from nlohmann::json::exception, so one catch covers both a wrong
        // type and an unknown name.
        throw nlohmann::json::other_error::create(501, "unknown raw value " + json.dump(), &json);
    }
    return *value;
}

} // namespace

std::string_view rawValue(TranscriptionProcessingPreference preference)
{
    return routingNameOf(preferenceNames, preference);
}

std::optional<TranscriptionProcessingPreference> transcriptionProcessingPreferenceFromRaw(std::string_view raw)
{
    return routingValueOf(preferenceNames, raw);
}

std::string_view rawValue(TranscriptionRoute route) { return routingNameOf(routeNames, route); }

std::optional<TranscriptionRoute> transcriptionRouteFromRaw(std::string_view raw)
{
    return routingValueOf(routeNames, raw);
}

void to_json(nlohmann::json& json, TranscriptionProcessingPreference preference) { json = rawValue(preference); }

void from_json(nlohmann::json const& json, TranscriptionProcessingPreference& preference)
{
    preference = routingDecoded(preferenceNames, json);
}

void to_json(nlohmann::json& json, TranscriptionRoute route) { json = rawValue(route); }

void from_json(nlohmann::json const& json, TranscriptionRoute& route) { route = routingDecoded(routeNames, json); }

TranscriptionRoute TranscriptionRoutingPolicy::route(
    TranscriptionProcessingPreference preference, TranscriptionCapabilities const& capabilities)
{
    using Mode = TranscriptionProcessingMode;
    switch (preference) {
    case TranscriptionProcessingPreference::automatic:
        if (capabilities.supports(Mode::local)) {
            return TranscriptionRoute::local;
        }
        return capabilities.supports(Mode::cloud) ? TranscriptionRoute::cloud : TranscriptionRoute::unsupported;
    // An explicit choice does not fall back: `local` with only cloud on offer gives `unsupported`,
    // where `automatic` would give `cloud`.
    case TranscriptionProcessingPreference::local:
        return capabilities.supports(Mode::local) ? TranscriptionRoute::local : TranscriptionRoute::unsupported;
    case TranscriptionProcessingPreference::cloud:
        return capabilities.supports(Mode::cloud) ? TranscriptionRoute::cloud : TranscriptionRoute::unsupported;
    }
    // Reached only for a preference outside the three enumerators.
    return TranscriptionRoute::unsupported;
}

} // namespace lumora
