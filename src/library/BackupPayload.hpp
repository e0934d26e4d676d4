#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/text/DateFormats.hpp"

namespace lumora {

// The backup file: the library document's bytes with four display and trigger preferences.
struct BackupPayload {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    Date exportedAt {};
    std::string library; // the library document's JSON bytes
    std::map<std::string, std::string> preferences;

    friend bool operator==(BackupPayload const&, BackupPayload const&) = default;
};

// One compact JSON object, keys in ascending order; the library as standard Base64 and the date as
// seconds since 2001.
std::string encodeBackupPayload(BackupPayload const& payload);

// Every member may be absent or null: version 1, the 1970 epoch, no bytes, no preferences. Throws
// BackupError (futureVersion) for a version above 1 and json::JsonDecodeError for anything that is
// not such an object (wrong member types, invalid Base64 included).
BackupPayload decodeBackupPayload(std::string_view bytes);

} // namespace lumora
