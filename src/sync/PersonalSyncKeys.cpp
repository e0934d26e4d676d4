/*
 * Builds the strings personal sync identifies things by: a readable resource key, which goes into
 * the hashed idempotency key, and text helpers for UUIDs and digests.
 */
#include "sync/PersonalSyncKeys.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

std::string personalSyncResourceKey(PersonalSyncResourceType type, std::string_view resourceID)
{
    std::string key(rawValue(type));
    key += ':';
    key += resourceID;
    return key;
}

std::string personalSyncIdempotencyKey(std::string_view deviceID, std::string_view resourceKey, std::int64_t version)
{
    // Device "d", key "k" and version 3 hash "d:k:3", so a new version gives a new key.
    std::string hashed(deviceID);
    hashed += ':';
    hashed += resourceKey;
    hashed += ':';
    hashed += std::to_string(version);
    return "sync:" + sha256Hex(hashed);
}

std::string lowerCaseUUIDText(UUID const& id) { return text::lowercased(id.uuidString()); }

std::string sha256Hex(std::string_view text) { return crypto::Sha256::hexDigest(text); }

} // namespace lumora
