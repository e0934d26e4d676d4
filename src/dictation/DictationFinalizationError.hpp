#pragma once

#include <stdexcept>

namespace lumora {

// The failure of a dictation whose recogniser gave no text before the finalisation watchdog ran out.
class DictationFinalizationError : public std::runtime_error {
public:
    enum class Kind { unresponsiveRecognizer };

    explicit DictationFinalizationError(Kind kind)
        : std::runtime_error(description(kind))
        , kind_(kind)
    {
    }

    Kind kind() const { return kind_; }

    static char const* description(Kind kind)
    {
        switch (kind) {
        case Kind::unresponsiveRecognizer:
            break;
        }
        return "Le moteur de transcription n’a pas répondu à la fin de la dictée. Vous pouvez en relancer une "
               "immédiatement.";
    }

private:
    Kind kind_;
};

} // namespace lumora
