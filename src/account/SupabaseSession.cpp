/*
 * Converts sessions to and from JSON and loads the stored one. Stored records and token replies
 * share one decoder, which tries the stored key names first and then the service's. Reading from
 * the keychain goes through that decoder too and turns a decoding failure into no session.
 */
#include "account/SupabaseSession.hpp"

#include "account/KeychainValueStore.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

// Missing, null and non-string members all give nothing, which lets from_json probe for a form
// without throwing.
std::optional<std::string> sessionStringMember(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

void to_json(nlohmann::json& json, SupabaseSession const& session)
{
    json = nlohmann::json::object();
    json["accessToken"] = session.accessToken;
    json["refreshToken"] = session.refreshToken;
    json["email"] = session.email ? nlohmann::json(*session.email) : nlohmann::json(nullptr);
}

void from_json(nlohmann::json const& json, SupabaseSession& session)
{
    if (!json.is_object()) {
        throw json::JsonDecodeError::typeMismatch("objet", json);
    }
    auto accessToken = sessionStringMember(json, "accessToken");
    auto refreshToken = sessionStringMember(json, "refreshToken");
    // Both tokens are needed to accept the stored form. A record with "accessToken" alone falls
    // through and fails on the token-reply keys unless those are present as well.
    if (accessToken && refreshToken) {
        session = { std::move(*accessToken), std::move(*refreshToken), sessionStringMember(json, "email") };
        return;
    }
    session.accessToken = json::requiredField<std::string>(json, "access_token");
    session.refreshToken = json::requiredField<std::string>(json, "refresh_token");
    // The target may already hold a session, so its old e-mail is cleared before the optional
    // "user" object is looked at.
    session.email.reset();
    if (auto user = json.find("user"); user != json.end() && user->is_object()) {
        session.email = sessionStringMember(*user, "email");
    }
}

SupabaseSession decodeSupabaseSession(std::string_view bytes)
{
    return json::decodeValue<SupabaseSession>(json::parseJson(bytes));
}

std::optional<SupabaseSession> readStoredSession(KeychainValueStore& keychain)
{
    auto bytes = keychain.readKeychainValue(sessionKeychainAccount);
    if (!bytes) {
        return std::nullopt;
    }
    // Only decoding failures become no session; an exception from the keychain read above passes
    // to the caller.
    try {
        return decodeSupabaseSession(*bytes);
    } catch (json::JsonDecodeError const&) {
        return std::nullopt;
    }
}

} // namespace lumora
