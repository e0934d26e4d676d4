#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

// The backend's grant of one realtime transcription session. The client secret is a credential: never logged.
struct CloudTranscriptionSession {
    std::string clientSecret;
    std::string websocketURL;
    Date expiresAt;
    std::int64_t maxDurationSeconds = 0;
    UUID reservationID;

    friend bool operator==(CloudTranscriptionSession const&, CloudTranscriptionSession const&) = default;
};

// All five keys are required ("client_secret", "websocket_url", "expires_at" as ISO-8601, "max_session_seconds",
// "reservation_id" as a UUID); others are ignored. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, CloudTranscriptionSession& session);

} // namespace lumora
