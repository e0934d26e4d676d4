#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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

    struct Reverted {
        std::map<std::string, std::string> aliases;
        std::vector<std::string> words;
    };
    // The alias map and words with this learning undone; what the user changed since is left alone, and a term
    // that another alias still writes stays a word.
    Reverted revert(std::map<std::string, std::string> aliases, std::vector<std::string> words) const;

    friend bool operator==(DictionaryLearningEntry const&, DictionaryLearningEntry const&) = default;
};

} // namespace lumora
