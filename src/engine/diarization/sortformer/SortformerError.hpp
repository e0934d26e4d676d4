/*
 * Declares one exception type for all Sortformer failures, told apart by kind() and also catchable
 * as std::runtime_error. New errors come from the static factories, as the constructor is private,
 * so each kind keeps its own wording.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace velquor {

// A failure of a Sortformer diarizer or of its models.
class SortformerError : public std::runtime_error {
public:
    // Lets a handler branch on the cause without parsing the text.
    enum class Kind {
        modelLoadFailed,
        preprocessorFailed,
        inferenceFailed,
        invalidState,
        configurationError,
        insufficientChunkLength,
        insufficientPredsLength,
        notInitialized,
        invalidAudioData,
    };

    static SortformerError modelLoadFailed(std::string message);
    static SortformerError preprocessorFailed(std::string message);
    static SortformerError inferenceFailed(std::string message);
    static SortformerError invalidState(std::string message);
    static SortformerError configurationError(std::string message);
    static SortformerError insufficientChunkLength(std::string message);
    static SortformerError insufficientPredsLength(std::string message);
    static SortformerError notInitialized();
    static SortformerError invalidAudioData();

    Kind kind() const { return kind_; }
    // The message of the first seven cases; empty for the others.
    std::string const& message() const { return message_; }
    // Copies the full text, prefix included, so the string can outlive the exception.
    std::string errorDescription() const { return what(); }

private:
    SortformerError(Kind kind, std::string const& prefix, std::string message);

    Kind kind_;
    // The detail without its prefix, which survives only inside what().
    std::string message_;
};

} // namespace velquor
