/*
 * Builds the error for a rejected address.
 */
#include "engine/foundation/ModelRegistryError.hpp"

namespace velquor {

ModelRegistryError ModelRegistryError::invalidURL(std::string text) { return { Kind::invalidURL, std::move(text) }; }

// The base class copies the text into its message before the last initializer moves it away.
ModelRegistryError::ModelRegistryError(Kind kind, std::string text)
    : std::runtime_error("Invalid URL construction: " + text)
    , kind_(kind)
    , text_(std::move(text))
{
}

} // namespace velquor
