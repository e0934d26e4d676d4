#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

// One entry of the local usage log. Equality compares every field.
struct LocalUsageEvent {
    // Raw value: the case name.
    enum class Kind {
        installation,
        permissionsGranted,
        dictationStarted,
        dictationFinished,
        insertion,
        qualityRated,
        editOutcome,
        commandPreview,
        commandApplied,
        error,
        onboardingStep,
    };
    static constexpr std::array allKinds { Kind::installation, Kind::permissionsGranted, Kind::dictationStarted,
        Kind::dictationFinished, Kind::insertion, Kind::qualityRated, Kind::editOutcome, Kind::commandPreview,
        Kind::commandApplied, Kind::error, Kind::onboardingStep };

    UUID id;
    Kind kind = Kind::installation;
    Date date;
    std::optional<std::int64_t> durationMilliseconds;
    std::optional<std::int64_t> firstResultMilliseconds;
    std::optional<std::int64_t> finalResultMilliseconds;
    std::optional<std::string> language;
    std::optional<std::string> provider;
    std::optional<std::string> outcome;
    std::optional<std::string> applicationBundleIdentifier;

    // A new event: a fresh identifier, the date given, every optional field absent.
    static LocalUsageEvent make(Kind kind, Date date, std::optional<std::string> outcome = std::nullopt);

    friend bool operator==(LocalUsageEvent const&, LocalUsageEvent const&) = default;
};

std::string_view rawValue(LocalUsageEvent::Kind kind);
// Exact match of a raw value; nothing for any other text.
std::optional<LocalUsageEvent::Kind> usageEventKindFromRaw(std::string_view raw);

// Keys are the field names; "date" is seconds since 2001-01-01 with fraction; absent optionals are
// left out. Reading requires "id", "kind" (a raw value) and "date"; optionals may be missing or null.
// Throws json::JsonDecodeError.
void to_json(nlohmann::json& json, LocalUsageEvent const& event);
void from_json(nlohmann::json const& json, LocalUsageEvent& event);

} // namespace lumora
