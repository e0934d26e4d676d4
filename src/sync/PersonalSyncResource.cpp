/*
 * Translates a resource between its struct and its wire object. Identity, version, device and time
 * of change must be there in both directions, while payload and deletion date may be missing.
 */
#include "sync/PersonalSyncResource.hpp"

#include "platform/json/JsonDates.hpp"

namespace lumora {

void to_json(nlohmann::json& json, PersonalSyncResource const& resource)
{
    // Writing drops fractions of a second, so a resource read back from this object may not equal
    // the one it was made from.
    json = nlohmann::json { { "resource_type", resource.resourceType }, { "resource_id", resource.resourceID },
        { "version", resource.version }, { "device_id", resource.deviceID },
        { "occurred_at", json::encodeDate(resource.occurredAt, json::DateEncoding::iso8601) } };
    json::encodeIfPresent(json, "payload", resource.payload);
    // The date needs its encoding named, so it is written by hand instead of through
    // encodeIfPresent.
    if (resource.deletedAt) {
        json["deleted_at"] = json::encodeDate(*resource.deletedAt, json::DateEncoding::iso8601);
    }
}

void from_json(nlohmann::json const& json, PersonalSyncResource& resource)
{
    resource.resourceType = json::requiredField<PersonalSyncResourceType>(json, "resource_type");
    resource.resourceID = json::requiredField<std::string>(json, "resource_id");
    resource.version = json::requiredField<std::int64_t>(json, "version");
    resource.deviceID = json::requiredField<std::string>(json, "device_id");
    resource.occurredAt = json::requiredDate(json, "occurred_at", json::DateEncoding::iso8601);
    resource.payload = json::optionalField<PersonalSyncPayload>(json, "payload");
    resource.deletedAt = json::optionalDate(json, "deleted_at", json::DateEncoding::iso8601);
}

} // namespace lumora
