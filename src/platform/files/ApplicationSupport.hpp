#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumora::files {

// Where the product keeps its files: the data root (application support) and the configuration
// root, with the application's and the engine's folders inside. A value: building one does no I/O,
// and stores take it (or a path from it) so tests run inside a temporary folder.
class ApplicationSupport {
public:
    // Reads one environment variable; absent gives nothing.
    using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;

    ApplicationSupport(std::filesystem::path dataRoot, std::filesystem::path configRoot);

    // `$XDG_DATA_HOME` (default `$HOME/.local/share`) and `$XDG_CONFIG_HOME` (default `$HOME/.config`);
    // relative values are ignored, as the XDG rules ask. Throws FileError(notFound) without a home folder.
    static ApplicationSupport fromEnvironment();
    static ApplicationSupport fromEnvironment(EnvironmentLookup const& lookup);

    std::filesystem::path const& dataRoot() const { return dataRoot_; }
    std::filesystem::path const& configRoot() const { return configRoot_; }

    std::filesystem::path applicationFolder() const; // "Lumora" in the data root
    std::filesystem::path engineFolder() const; // "Velquor" in the data root
    std::filesystem::path engineModelsFolder() const; // "Models" in the engine's folder
    std::filesystem::path applicationConfigFolder() const; // "Lumora" in the configuration root

private:
    std::filesystem::path dataRoot_;
    std::filesystem::path configRoot_;
};

} // namespace lumora::files
