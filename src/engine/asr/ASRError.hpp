#pragma once

#include "runtime/ComponentError.hpp"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor {

// The error of the offline recogniser and of the decoder under it. `what()` gives the English description of each
// case; `detail()` the payload text of the cases that carry one.
class ASRError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind {
        processingFailed,
        unsupportedPlatform,
        streamingConversionFailed,
        fileAccessFailed,
        encoderInstantiationFailed,
        notInitialized,
        invalidAudioData,
        modelLoadFailed,
        modelCompilationFailed,
    };

    static ASRError processingFailed(std::string detail);
    static ASRError unsupportedPlatform(std::string message);
    static ASRError streamingConversionFailed(std::exception_ptr underlying);
    static ASRError fileAccessFailed(std::filesystem::path file, std::exception_ptr underlying);
    static ASRError encoderInstantiationFailed(std::string detail);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    Kind kind() const noexcept { return kind_; }
    std::string const& detail() const noexcept { return detail_; }
    std::filesystem::path const& file() const noexcept { return file_; }
    std::exception_ptr underlying() const noexcept { return underlying_; }

private:
    ASRError(Kind kind, std::string description, std::string detail = {}, std::filesystem::path file = {},
        std::exception_ptr underlying = nullptr);

    Kind kind_;
    std::string detail_;
    std::filesystem::path file_;
    std::exception_ptr underlying_;
};

} // namespace velquor
