/*
 * Turns a failure kind into the text the user reads. The text is built once, in the constructor,
 * so what() only hands out a stored string, and a later change of interface language leaves an
 * existing error as it was.
 */
#include "account/OpenAIError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string describeOpenAIError(OpenAIError::Kind kind, int statusCode, std::optional<std::string> const& message)
{
    switch (kind) {
    case OpenAIError::Kind::requestFailed:
        // The backend's own message wins, even an empty one; without it, status 503 reaches the
        // localized text as "503".
        return message ? *message
                       : localizedText("ai.error.requestFailed", uiLanguageCode(), { std::to_string(statusCode) });
    case OpenAIError::Kind::missingBackend:
        return localizedText("ai.error.missingBackend", uiLanguageCode());
    case OpenAIError::Kind::unauthenticated:
        return localizedText("ai.error.signIn", uiLanguageCode());
    case OpenAIError::Kind::invalidResponse:
        return localizedText("ai.error.invalidResponse", uiLanguageCode());
    }
    return {};
}

} // namespace

// The description reads the members, not the parameters: message is already moved from, and
// message_ must stay declared before description_.
OpenAIError::OpenAIError(Kind kind, int statusCode, std::optional<std::string> message)
    : kind_(kind)
    , statusCode_(statusCode)
    , message_(std::move(message))
    , description_(describeOpenAIError(kind_, statusCode_, message_))
{
}

OpenAIError::OpenAIError(Kind kind)
    : OpenAIError(kind, 0, std::nullopt)
{
}

OpenAIError OpenAIError::requestFailed(int statusCode, std::optional<std::string> message)
{
    return OpenAIError(Kind::requestFailed, statusCode, std::move(message));
}

} // namespace lumora
