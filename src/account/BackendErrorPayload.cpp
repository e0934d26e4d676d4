/*
 * Extracts the text and code of a failed backend reply, whether its "error" is an object, a string
 * or nothing usable. decode tries the object first and falls back to the top-level members;
 * isEmailNotConfirmedResponse builds on it to recognise one particular refusal.
 */
#include "account/BackendErrorPayload.hpp"

#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"

namespace lumora {
namespace {

using json::Json;

// A string member; null, absence and any other type give none.
std::optional<std::string> stringMember(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

struct Detail {
    std::optional<std::string> code;
    std::optional<std::string> message;
};

// The "error" object, whose "code" and "message" must each be a string, null or missing.
std::optional<Detail> errorDetail(Json const& error)
{
    if (!error.is_object()) {
        return std::nullopt;
    }
    // One member of the wrong type rejects the whole object: a numeric "code" beside a good
    // "message" loses the message too.
    for (auto const* key : { "code", "message" }) {
        auto found = error.find(key);
        if (found != error.end() && !found->is_null() && !found->is_string()) {
            return std::nullopt;
        }
    }
    return Detail { stringMember(error, "code"), stringMember(error, "message") };
}

} // namespace

std::optional<BackendErrorPayload> BackendErrorPayload::decode(std::string_view body)
{
    Json document;
    try {
        document = json::parseJson(body);
    } catch (json::JsonDecodeError const&) {
        return std::nullopt;
    }
    if (!document.is_object()) {
        return std::nullopt;
    }
    auto topLevelCode = stringMember(document, "code");
    auto error = document.find("error");
    if (error != document.end()) {
        if (auto detail = errorDetail(*error)) {
            // The nested code wins; an error object holding only a "message" still takes the
            // top-level code.
            return BackendErrorPayload { detail->message, detail->code ? detail->code : topLevelCode };
        }
    }
    // Reached when "error" is missing, not an object, or a rejected object; only a string gives a
    // message. The body {} still yields a payload, with both members absent.
    return BackendErrorPayload { stringMember(document, "error"), topLevelCode };
}

bool isEmailNotConfirmedResponse(std::optional<int> statusCode, std::string_view body)
{
    // An absent status compares unequal to 403, so the body is not even parsed.
    if (statusCode != 403) {
        return false;
    }
    auto payload = BackendErrorPayload::decode(body);
    return payload && payload->code == "email_not_confirmed";
}

} // namespace lumora
