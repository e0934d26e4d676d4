#pragma once

#include <filesystem>
#include <string>

#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// Installs and removes the local Whisper runtime and model under its root folder. Until the local engine lands,
// installing fails with LocalWhisperError(runtimeUnavailable) saying so; removal deletes the current installation.
// Main actor.
class LocalWhisperModelManager {
public:
    // A verified installation: the folder holding the runtime and model, and those two files.
    struct Installation {
        std::filesystem::path folder;
        std::filesystem::path runtimeURL; // the runtime executable
        std::filesystem::path modelURL; // the model file
        friend bool operator==(Installation const&, Installation const&) = default;
    };

    explicit LocalWhisperModelManager(std::filesystem::path root)
        : root_(std::move(root))
    {
    }
    virtual ~LocalWhisperModelManager() = default;

    std::filesystem::path const& root() const { return root_; }
    // The folder of the current installation: "current" under the root.
    std::filesystem::path currentFolder() const { return root_ / "current"; }

    virtual Task<Installation> install(std::string localeIdentifier, LocalWhisperModelVariant variant);
    // Deletes "current" under the root when it exists; throws FileError when it cannot.
    virtual void removeInstallation();

private:
    std::filesystem::path root_;
};

} // namespace lumora
