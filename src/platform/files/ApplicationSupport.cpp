#include "platform/files/ApplicationSupport.hpp"

#include "platform/files/FileError.hpp"

#include <cstdlib>

namespace lumora::files {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteVariable(ApplicationSupport::EnvironmentLookup const& lookup, char const* name)
{
    auto value = lookup(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    fs::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

} // namespace

ApplicationSupport::ApplicationSupport(fs::path dataRoot, fs::path configRoot)
    : dataRoot_(std::move(dataRoot))
    , configRoot_(std::move(configRoot))
{
}

ApplicationSupport ApplicationSupport::fromEnvironment()
{
    return fromEnvironment([](char const* name) -> std::optional<std::string> {
        if (char const* value = std::getenv(name)) {
            return std::string(value);
        }
        return std::nullopt;
    });
}

ApplicationSupport ApplicationSupport::fromEnvironment(EnvironmentLookup const& lookup)
{
    auto data = absoluteVariable(lookup, "XDG_DATA_HOME");
    auto config = absoluteVariable(lookup, "XDG_CONFIG_HOME");
    if (!data || !config) {
        auto home = absoluteVariable(lookup, "HOME");
        if (!home) {
            throw FileError(FileError::Kind::notFound, "locate home folder", "$HOME", 0);
        }
        if (!data) {
            data = *home / ".local" / "share";
        }
        if (!config) {
            config = *home / ".config";
        }
    }
    return ApplicationSupport(std::move(*data), std::move(*config));
}

fs::path ApplicationSupport::applicationFolder() const { return dataRoot_ / "Lumora"; }

fs::path ApplicationSupport::engineFolder() const { return dataRoot_ / "Velquor"; }

fs::path ApplicationSupport::engineModelsFolder() const { return engineFolder() / "Models"; }

fs::path ApplicationSupport::applicationConfigFolder() const { return configRoot_ / "Lumora"; }

} // namespace lumora::files
