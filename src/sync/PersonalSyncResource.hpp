#pragma once

#include "runtime/Clock.hpp"
#include "sync/PersonalSyncPayload.hpp"
#include "sync/PersonalSyncResourceType.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// One state of a resource as the backend keeps it. A tombstone carries `deletedAt` and usually no payload.
struct PersonalSyncResource {
    PersonalSyncResourceType resourceType = PersonalSyncResourceType::dictionaryAlias;
    std::string resourceID;
    std::int64_t version = 0;
    std::string deviceID;
    Date occurredAt;
    std::optional<PersonalSyncPayload> payload;
    std::optional<Date> deletedAt;

    friend bool operator==(PersonalSyncResource const&, PersonalSyncResource const&) = default;
};

// The wire form: snake_case keys, ISO-8601 dates (read with or without fractional seconds, written in whole
// seconds); absent optional fields are left out. Reading throws json::JsonDecodeError.
void to_json(nlohmann::json& json, PersonalSyncResource const& resource);
void from_json(nlohmann::json const& json, PersonalSyncResource& resource);

} // namespace lumora
