#include "account/OpenAIError.hpp"

namespace lumora {
namespace {

std::string describeOpenAIError(OpenAIError::Kind kind, int statusCode, std::optional<std::string> const& message)
{
    switch (kind) {
    case OpenAIError::Kind::requestFailed:
        return message ? *message : "La requête OpenAI a échoué (HTTP " + std::to_string(statusCode) + ").";
    case OpenAIError::Kind::missingBackend:
        return "Ajoutez l’URL de votre backend Vercel dans Réglages avant d’utiliser l’IA.";
    case OpenAIError::Kind::unauthenticated:
        return "Connectez-vous pour utiliser les fonctionnalités IA cloud.";
    case OpenAIError::Kind::invalidResponse:
        return "OpenAI a renvoyé une réponse inattendue.";
    }
    return {};
}

} // namespace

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
