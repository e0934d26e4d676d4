#pragma once

#include "sync/PersonalSyncPayload.hpp"

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The last state of one resource that this device and the backend agreed on.
struct PersonalSyncMetadata {
    std::int64_t version = 0;
    std::string fingerprint; // personalSyncFingerprint of the agreed payload, or "deleted"
    PersonalSyncPayload payload;
    bool deleted = false;

    friend bool operator==(PersonalSyncMetadata const&, PersonalSyncMetadata const&) = default;
};

// The field names are the keys; all four are required when reading.
void to_json(nlohmann::json& json, PersonalSyncMetadata const& metadata);
void from_json(nlohmann::json const& json, PersonalSyncMetadata& metadata);

} // namespace lumora
