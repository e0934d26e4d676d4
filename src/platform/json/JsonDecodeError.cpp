/*
 * Builds decoding errors and keeps their text in step with their path. The factories choose kind
 * and description; as the error unwinds, atIndex and atKey catch it by reference and prepend where
 * they stand, and each prepend rebuilds the message that what() returns.
 */
#include "platform/json/JsonDecodeError.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json/detail/JsonTypeNames.hpp"

namespace lumora::json {

JsonDecodeError::JsonDecodeError(Kind kind, std::string expectedType, std::string description)
    : kind_(kind)
    , expectedType_(std::move(expectedType))
    , description_(std::move(description))
{
    updateMessage();
}

JsonDecodeError JsonDecodeError::keyNotFound(std::string_view key)
{
    JsonDecodeError error(Kind::keyNotFound, {}, "Clé absente : « " + std::string(key) + " »");
    // The missing key is in the path from the start, so callers must not throw this inside atKey
    // for the same key.
    error.prependKey(key);
    return error;
}

JsonDecodeError JsonDecodeError::valueNotFound(std::string_view expectedType)
{
    return JsonDecodeError(
        Kind::valueNotFound, std::string(expectedType), "Valeur nulle au lieu de : " + std::string(expectedType));
}

JsonDecodeError JsonDecodeError::typeMismatch(std::string_view expectedType, nlohmann::json const& found)
{
    return JsonDecodeError(Kind::typeMismatch, std::string(expectedType),
        "Type inattendu : " + std::string(expectedType) + " attendu, " + std::string(detail::typeName(found))
            + " trouvé");
}

JsonDecodeError JsonDecodeError::typeMismatch(std::string_view expectedType, std::string description)
{
    return JsonDecodeError(Kind::typeMismatch, std::string(expectedType), std::move(description));
}

JsonDecodeError JsonDecodeError::dataCorrupted(std::string description)
{
    return JsonDecodeError(Kind::dataCorrupted, {}, std::move(description));
}

std::string JsonDecodeError::path() const
{
    std::string text;
    for (auto const& component : path_) {
        // A key gets a dot only when something precedes it, an index never does: "history", 2,
        // "createdAt" gives "history[2].createdAt", and 0, "id" gives "[0].id".
        if (auto const* key = std::get_if<std::string>(&component)) {
            if (!text.empty()) {
                text += '.';
            }
            text += *key;
        } else {
            text += '[' + std::to_string(std::get<std::size_t>(component)) + ']';
        }
    }
    return text;
}

void JsonDecodeError::prependKey(std::string_view key)
{
    path_.insert(path_.begin(), std::string(key));
    updateMessage();
}

void JsonDecodeError::prependIndex(std::size_t index)
{
    path_.insert(path_.begin(), index);
    updateMessage();
}

void JsonDecodeError::updateMessage()
{
    // Rebuilt from description_, not from the old message_, or each prepend would append another
    // path. A pointer taken earlier from what() may dangle afterwards.
    message_ = path_.empty() ? description_ : description_ + " (chemin : " + path() + ")";
}

} // namespace lumora::json
