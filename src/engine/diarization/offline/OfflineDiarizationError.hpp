#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace velquor {

// The one error of the whole-file diarization stages. `what()` and `errorDescription()` give the English description;
// `payload()` the text the case carries (empty for noSpeechDetected).
class OfflineDiarizationError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind {
        modelNotLoaded,
        invalidConfiguration,
        invalidBatchSize,
        processingFailed,
        exportFailed,
        noSpeechDetected,
    };

    static OfflineDiarizationError modelNotLoaded(std::string model);
    static OfflineDiarizationError invalidConfiguration(std::string message);
    static OfflineDiarizationError invalidBatchSize(std::string message);
    static OfflineDiarizationError processingFailed(std::string message);
    static OfflineDiarizationError exportFailed(std::string message);
    static OfflineDiarizationError noSpeechDetected();

    Kind kind() const noexcept { return kind_; }
    std::string const& payload() const noexcept { return payload_; }
    std::string errorDescription() const { return what(); }

private:
    OfflineDiarizationError(Kind kind, std::string const& prefix, std::string payload);

    Kind kind_;
    std::string payload_;
};

} // namespace velquor
