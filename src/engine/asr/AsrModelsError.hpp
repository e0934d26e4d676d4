#pragma once

#include "runtime/ComponentError.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor {

// The error of Parakeet model bundles. `what()` gives the English description of each case.
class AsrModelsError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    static AsrModelsError modelNotFound(std::string name, std::filesystem::path location);
    static AsrModelsError downloadFailed(std::string message);
    static AsrModelsError loadingFailed(std::string message);
    static AsrModelsError modelCompilationFailed(std::string message);

    Kind kind() const noexcept { return kind_; }
    // The model's name, or the message of the other cases.
    std::string const& detail() const noexcept { return detail_; }
    std::filesystem::path const& location() const noexcept { return location_; }

private:
    AsrModelsError(Kind kind, std::string description, std::string detail, std::filesystem::path location = {});

    Kind kind_;
    std::string detail_;
    std::filesystem::path location_;
};

} // namespace velquor
