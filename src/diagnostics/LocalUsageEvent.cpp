/*
 * Creates usage events and converts them to and from JSON. The kind travels as text through one
 * name table, searched by value when writing and by name when reading. The two JSON functions must
 * agree on keys and date encoding, since one reads what the other writes. Reading assigns field by
 * field and throws at the first bad one, so an event may be left partly filled.
 */
#include "diagnostics/LocalUsageEvent.hpp"

#include <utility>

#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

// A new kind needs a row here, a larger count and an entry in allKinds. Without its row it would
// be written with an empty name, which from_json refuses.
constexpr std::array<std::pair<LocalUsageEvent::Kind, std::string_view>, 11> kindNames { {
    { LocalUsageEvent::Kind::installation, "installation" },
    { LocalUsageEvent::Kind::permissionsGranted, "permissionsGranted" },
    { LocalUsageEvent::Kind::dictationStarted, "dictationStarted" },
    { LocalUsageEvent::Kind::dictationFinished, "dictationFinished" },
    { LocalUsageEvent::Kind::insertion, "insertion" },
    { LocalUsageEvent::Kind::qualityRated, "qualityRated" },
    { LocalUsageEvent::Kind::editOutcome, "editOutcome" },
    { LocalUsageEvent::Kind::commandPreview, "commandPreview" },
    { LocalUsageEvent::Kind::commandApplied, "commandApplied" },
    { LocalUsageEvent::Kind::error, "error" },
    { LocalUsageEvent::Kind::onboardingStep, "onboardingStep" },
} };

// The table's length is deduced, so the same search serves tables of different sizes. The view
// returned points at the table's own literal and stays valid after the call.
template <class Enum, std::size_t Count>
std::string_view nameOf(std::array<std::pair<Enum, std::string_view>, Count> const& names, Enum value)
{
    for (auto const& [candidate, name] : names) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

template <class Enum, std::size_t Count>
std::optional<Enum> valueOf(std::array<std::pair<Enum, std::string_view>, Count> const& names, std::string_view raw)
{
    for (auto const& [candidate, name] : names) {
        if (name == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

LocalUsageEvent LocalUsageEvent::make(Kind kind, Date date, std::optional<std::string> outcome)
{
    LocalUsageEvent event;
    // Two events of the same kind and date still differ, because equality includes this
    // identifier.
    event.id = UUID::random();
    event.kind = kind;
    event.date = date;
    event.outcome = std::move(outcome);
    return event;
}

std::string_view rawValue(LocalUsageEvent::Kind kind) { return nameOf(kindNames, kind); }

std::optional<LocalUsageEvent::Kind> usageEventKindFromRaw(std::string_view raw) { return valueOf(kindNames, raw); }

void to_json(nlohmann::json& json, LocalUsageEvent const& event)
{
    // Starting from a new object discards whatever the target held, so no old key survives next to
    // an omitted optional.
    json = nlohmann::json::object();
    json["id"] = event.id;
    json["kind"] = std::string(rawValue(event.kind));
    // One minute after the start of 2001 in UTC is written as 60. from_json must use the same
    // encoding, or every date would shift.
    json["date"] = json::encodeDate(event.date, json::DateEncoding::referenceSeconds);
    json::encodeIfPresent(json, "durationMilliseconds", event.durationMilliseconds);
    json::encodeIfPresent(json, "firstResultMilliseconds", event.firstResultMilliseconds);
    json::encodeIfPresent(json, "finalResultMilliseconds", event.finalResultMilliseconds);
    json::encodeIfPresent(json, "language", event.language);
    json::encodeIfPresent(json, "provider", event.provider);
    json::encodeIfPresent(json, "outcome", event.outcome);
    json::encodeIfPresent(json, "applicationBundleIdentifier", event.applicationBundleIdentifier);
}

void from_json(nlohmann::json const& json, LocalUsageEvent& event)
{
    event.id = json::requiredField<UUID>(json, "id");
    auto const kind = json::requiredField<std::string>(json, "kind");
    auto const parsed = usageEventKindFromRaw(kind);
    // An unknown kind is an error and is not skipped. LocalUsageStore decodes its list as a whole,
    // so one such event makes the entire log read as empty.
    if (!parsed) {
        throw json::JsonDecodeError::dataCorrupted("Type d’événement inconnu : " + kind);
    }
    event.kind = *parsed;
    event.date = json::requiredDate(json, "date", json::DateEncoding::referenceSeconds);
    // Each optional is assigned even when its key is absent, so an event object that is reused
    // keeps no value from before.
    event.durationMilliseconds = json::optionalField<std::int64_t>(json, "durationMilliseconds");
    event.firstResultMilliseconds = json::optionalField<std::int64_t>(json, "firstResultMilliseconds");
    event.finalResultMilliseconds = json::optionalField<std::int64_t>(json, "finalResultMilliseconds");
    event.language = json::optionalField<std::string>(json, "language");
    event.provider = json::optionalField<std::string>(json, "provider");
    event.outcome = json::optionalField<std::string>(json, "outcome");
    event.applicationBundleIdentifier = json::optionalField<std::string>(json, "applicationBundleIdentifier");
}

} // namespace lumora
