#pragma once

#include <stdexcept>
#include <string>

namespace velquor {

// A failure of the diarizer or of its tensor memory services.
class DiarizerError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        notInitialized,
        modelDownloadFailed,
        modelCompilationFailed,
        embeddingExtractionFailed,
        invalidAudioData,
        memoryAllocationFailed,
        invalidArrayBounds,
    };

    // "Processing failed: " + message.
    static DiarizerError processingFailed(std::string message);
    static DiarizerError notInitialized();
    static DiarizerError modelDownloadFailed();
    static DiarizerError modelCompilationFailed();
    static DiarizerError embeddingExtractionFailed();
    static DiarizerError invalidAudioData();
    static DiarizerError memoryAllocationFailed();
    static DiarizerError invalidArrayBounds();

    Kind kind() const { return kind_; }
    // The message of processingFailed; empty for the other cases.
    std::string const& message() const { return message_; }
    std::string errorDescription() const { return what(); }

private:
    DiarizerError(Kind kind, std::string description, std::string message = {});

    Kind kind_;
    std::string message_;
};

} // namespace velquor
