#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The backend's JSON error body, read only from failed responses. Its text comes only from
// "error" (an object's "message", or "error" itself when it is a string); its code from the
// "error" object's "code", else the top-level "code". Members of an unexpected type are absent.
struct BackendErrorPayload {
    std::optional<std::string> message;
    std::optional<std::string> code;

    // Nothing when the body is not a JSON object (empty, not JSON, an array...).
    static std::optional<BackendErrorPayload> decode(std::string_view body);

    friend bool operator==(BackendErrorPayload const&, BackendErrorPayload const&) = default;
};

// Status 403 (exactly) with the code "email_not_confirmed" (exactly). `statusCode` is absent when
// the response was not HTTP. Never throws.
bool isEmailNotConfirmedResponse(std::optional<int> statusCode, std::string_view body);

} // namespace lumora
