#pragma once

#include <optional>
#include <string>

#include "app/LanguageMode.hpp"

namespace lumora {

// What a voice command did to the text.
struct DictationCommandResult {
    std::string text;
    std::optional<LanguageMode> languageChange;
    // The catalog text for the user; empty when there is nothing to say.
    std::string message;
    // The text before the command, present only when the command changed it (for undo).
    std::optional<std::string> previousText;
    bool pressesReturn = false;

    friend bool operator==(DictationCommandResult const&, DictationCommandResult const&) = default;
};

} // namespace lumora
