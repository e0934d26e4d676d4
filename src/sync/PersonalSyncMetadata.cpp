/*
 * Converts a resource's agreed state to JSON and back. Both functions spell out the same four
 * keys, so renaming one in a single place makes every state written afterwards fail to read.
 */
#include "sync/PersonalSyncMetadata.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, PersonalSyncMetadata const& metadata)
{
    json = nlohmann::json { { "version", metadata.version }, { "fingerprint", metadata.fingerprint },
        { "payload", metadata.payload }, { "deleted", metadata.deleted } };
}

void from_json(nlohmann::json const& json, PersonalSyncMetadata& metadata)
{
    metadata.version = json::requiredField<std::int64_t>(json, "version");
    metadata.fingerprint = json::requiredField<std::string>(json, "fingerprint");
    metadata.payload = json::requiredField<PersonalSyncPayload>(json, "payload");
    metadata.deleted = json::requiredField<bool>(json, "deleted");
}

} // namespace lumora
