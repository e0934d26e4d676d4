#pragma once

#include "platform/text/UUID.hpp"
#include "sync/PersonalSyncResourceType.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

// The key of a resource everywhere in personal sync: the type's raw value, a colon, the identifier unchanged.
std::string personalSyncResourceKey(PersonalSyncResourceType type, std::string_view resourceID);

// "sync:" and the SHA-256 of "device:key:version": the same state sent twice from one device carries the same key.
std::string personalSyncIdempotencyKey(std::string_view deviceID, std::string_view resourceKey, std::int64_t version);

// The identifier's standard text in small letters, as personal sync writes every UUID but the workspace's.
std::string lowerCaseUUIDText(UUID const& id);

// The SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view text);

} // namespace lumora
