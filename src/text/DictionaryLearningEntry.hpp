#pragma once

#include <optional>
#include <string>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// One accepted or declined learning step of the dictionary.
struct DictionaryLearningEntry {
    enum class Source { suggestion, repeatedCorrection };

    UUID id;
    Date date;
    std::string spokenText;
    std::string dictionaryTerm;
    std::optional<std::string> previousTerm;
    bool addedTerm = false;
    Source source = Source::suggestion;

    friend bool operator==(DictionaryLearningEntry const&, DictionaryLearningEntry const&) = default;
};

} // namespace lumora
