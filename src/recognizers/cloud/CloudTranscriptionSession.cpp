/*
 * Decodes the backend's grant field by field into an existing object, so a throw midway leaves the
 * earlier fields already overwritten. The address is checked only for being non-empty here; its
 * scheme, the expiry and the duration are judged in CloudTranscriptionSessionClient::grantFrom.
 */
#include "recognizers/cloud/CloudTranscriptionSession.hpp"

#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, CloudTranscriptionSession& session)
{
    session.clientSecret = json::requiredField<std::string>(json, "client_secret");
    session.websocketURL = json::requiredField<std::string>(json, "websocket_url");
    if (session.websocketURL.empty()) {
        throw json::JsonDecodeError::dataCorrupted("websocket_url: not an address");
    }
    session.expiresAt = json::requiredDate(json, "expires_at", json::DateEncoding::iso8601);
    session.maxDurationSeconds = json::requiredField<std::int64_t>(json, "max_session_seconds");
    session.reservationID = json::requiredField<UUID>(json, "reservation_id");
}

} // namespace lumora
