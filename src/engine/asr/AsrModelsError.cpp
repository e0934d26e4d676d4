/*
 * Builds the errors of model bundles through one factory per kind, since the constructor is
 * private. Each factory wraps the caller's text in a fixed English sentence for what() and keeps
 * the bare text as the detail. Only modelNotFound sets a location; for the other kinds it stays an
 * empty path.
 */
#include "engine/asr/AsrModelsError.hpp"

namespace velquor {

AsrModelsError::AsrModelsError(Kind kind, std::string description, std::string detail, std::filesystem::path location)
    : std::runtime_error(description)
    , kind_(kind)
    , detail_(std::move(detail))
    , location_(std::move(location))
{
}

AsrModelsError AsrModelsError::modelNotFound(std::string name, std::filesystem::path location)
{
    // The sentence must be composed before `name` and `location` are moved from.
    auto description = "ASR model '" + name + "' not found at: " + location.string();
    return { Kind::modelNotFound, std::move(description), std::move(name), std::move(location) };
}

AsrModelsError AsrModelsError::downloadFailed(std::string message)
{
    return { Kind::downloadFailed, "Failed to download ASR models: " + message, message };
}

AsrModelsError AsrModelsError::loadingFailed(std::string message)
{
    return { Kind::loadingFailed, "Failed to load ASR models: " + message, message };
}

AsrModelsError AsrModelsError::modelCompilationFailed(std::string message)
{
    return { Kind::modelCompilationFailed,
        "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading.", message };
}

} // namespace velquor
