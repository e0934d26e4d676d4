#pragma once

#include "engine/foundation/Repo.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velquor {

// What sets one language's Parakeet models apart: where they come from, their file names, the blank id and the names
// of log lines. A plain value the engine's user fills in; file names are relative to the repository folder.
struct ParakeetLanguageModelConfig {
    std::int64_t blankId = 0;
    Repo repo {};
    std::string displayName; // inside log lines and error details
    std::string logCategory;
    std::string preprocessorFile;
    std::string encoderFile; // the int8 encoder when supportsInt8Encoder, else the only one
    std::string decoderFile;
    std::string vocabularyFile;
    std::optional<std::string> jointFile; // none: the language has no separate joint model
    bool supportsInt8Encoder = false;
    std::optional<std::string> fp32EncoderFile;

    // Throws std::invalid_argument naming the first bad field and its value: an empty name, or a file name that is
    // absolute or steps out of the repository folder.
    void validate() const;
};

} // namespace velquor
