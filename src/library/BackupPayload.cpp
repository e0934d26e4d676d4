/*
 * Converts a backup payload to a JSON object and back, checking the type of each member it reads
 * before using the value. The version is judged first, so a file from a newer format is reported
 * as such before its other members, which may have changed shape, can fail a type check. Members
 * with other names are ignored. Every failure throws, so the caller never receives a half-filled
 * payload.
 */
#include "library/BackupPayload.hpp"

#include <nlohmann/json.hpp>

#include "library/BackupError.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

// Gives null for a missing key and for a JSON null alike, which lets the decoder treat both as
// "keep the default". The pointer refers into the object and is valid only while that document
// lives.
nlohmann::json const* member(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

} // namespace

std::string encodeBackupPayload(BackupPayload const& payload)
{
    // nlohmann::json keeps object members sorted by key.
    nlohmann::json document = nlohmann::json::object();
    document["version"] = payload.version;
    document["exportedAt"] = text::secondsSinceReferenceDate(payload.exportedAt);
    document["library"] = crypto::Base64::encode(payload.library);
    document["preferences"] = payload.preferences;
    return json::serializeJson(document);
}

BackupPayload decodeBackupPayload(std::string_view bytes)
{
    auto const document = json::parseJson(bytes);
    if (!document.is_object()) {
        throw json::JsonDecodeError::typeMismatch("object", document);
    }
    BackupPayload payload;
    if (auto const* version = member(document, "version")) {
        if (!version->is_number_integer()) {
            throw json::JsonDecodeError::typeMismatch("integer", *version);
        }
        // Checked: a number above 2^63 must not wrap round to a negative, readable version.
        payload.version = json::decodeValue<std::int64_t>(*version);
        // With a current version of 1, a file marked 2 stops here with found 2 and supported 1.
        if (payload.version > BackupPayload::currentVersion) {
            throw BackupError::futureVersion(payload.version, BackupPayload::currentVersion);
        }
    }
    payload.exportedAt = Date {};
    if (auto const* exportedAt = member(document, "exportedAt")) {
        if (!exportedAt->is_number()) {
            throw json::JsonDecodeError::typeMismatch("number", *exportedAt);
        }
        // The count starts in 2001, so a stored 0 means the first moment of 2001, not the 1970
        // default used when the member is absent.
        auto const date = text::dateFromReferenceSeconds(exportedAt->get<double>());
        if (!date) {
            throw json::JsonDecodeError::dataCorrupted("exportedAt is out of range");
        }
        payload.exportedAt = *date;
    }
    if (auto const* library = member(document, "library")) {
        if (!library->is_string()) {
            throw json::JsonDecodeError::typeMismatch("string", *library);
        }
        // Bad Base64 is rethrown as a decode error, so callers need not handle CryptoError; the
        // prefix names the member at fault.
        try {
            payload.library = crypto::Base64::decode(library->get<std::string>());
        } catch (crypto::CryptoError const& error) {
            throw json::JsonDecodeError::dataCorrupted(std::string("library: ") + error.what());
        }
    }
    if (auto const* preferences = member(document, "preferences")) {
        if (!preferences->is_object()) {
            throw json::JsonDecodeError::typeMismatch("object", *preferences);
        }
        for (auto const& [key, value] : preferences->items()) {
            if (!value.is_string()) {
                throw json::JsonDecodeError::typeMismatch("string", value);
            }
            payload.preferences.emplace(key, value.get<std::string>());
        }
    }
    return payload;
}

} // namespace lumora
