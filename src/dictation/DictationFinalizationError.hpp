#pragma once

#include <stdexcept>
#include <string>

#include "app/LocalizedCatalogStore.hpp"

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

    static std::string description(Kind kind)
    {
        switch (kind) {
        case Kind::unresponsiveRecognizer:
            break;
        }
        return localizedText("dictation.failure.unresponsiveRecognizer", uiLanguageCode());
    }

private:
    Kind kind_;
};

} // namespace lumora
