#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

class KeychainValueStore;

// The keychain account that holds the signed-in session record.
inline constexpr std::string_view sessionKeychainAccount = "supabase-session";

// The signed-in session: the bearer token of every authenticated call, the token that renews
// it, and the user's e-mail. Carries no expiry. Never logged: its tokens are secrets.
struct SupabaseSession {
    std::string accessToken;
    std::string refreshToken;
    std::optional<std::string> email;

    friend bool operator==(SupabaseSession const&, SupabaseSession const&) = default;
};

// Writes the stored form only: "accessToken", "refreshToken", "email" (null when absent).
void to_json(nlohmann::json& json, SupabaseSession const& session);
// Reads the stored form, else the token-reply form ("access_token", "refresh_token",
// "user": {"email"}); a missing or odd e-mail gives none. Throws json::JsonDecodeError, the
// one of the token-reply attempt when neither form is complete.
void from_json(nlohmann::json const& json, SupabaseSession& session);

// Parses the bytes of a stored record or a token reply. Throws json::JsonDecodeError.
SupabaseSession decodeSupabaseSession(std::string_view bytes);

// The session stored under "supabase-session", or nothing when absent or undecodable (the item
// is left in place): how every backend client finds its bearer token.
std::optional<SupabaseSession> readStoredSession(KeychainValueStore& keychain);

} // namespace lumora
